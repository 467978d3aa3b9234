// The packed web tree that the assembler took into the executable (webtree_blob.S). Kept apart
// from webtree.cpp so that tests link without a blob.
#include "webtree.h"

extern "C" const char lumetra_web_blob[];
extern "C" const char lumetra_web_blob_end[];

namespace lumetra {

Result<WebTree> WebTree::embedded() {
  return fromBlob(std::string_view(lumetra_web_blob,
                                   static_cast<std::size_t>(lumetra_web_blob_end - lumetra_web_blob)),
                  nullptr);
}

}  // namespace lumetra
