#include "json.h"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::json {

bool onlyWhiteSpace(std::string_view rest) {
  for (char c : rest) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

std::size_t firstBadByte(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      int high = _mm_movemask_epi8(chunk);
      int nul = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
      if ((high | nul) == 0) {
        i += 16;
        continue;
      }
    }
#endif
    unsigned char c = p[i];
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return i;
    if (i + len > n) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

Status badByte(std::string_view text, std::size_t at) {
  const char* what = text[at] == '\0' ? "carácter nulo" : "texto que no es UTF-8 válido";
  return Status::failure(std::string(kInvalidPrefix) + what + " (posición " + std::to_string(at) + ")");
}

namespace {
struct Discard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Discard> {};

}  // namespace

std::string readerError(int code, std::size_t offset) {
  const char* what;
  switch (static_cast<rapidjson::ParseErrorCode>(code)) {
    case rapidjson::kParseErrorDocumentEmpty: what = "no contiene ningún dato"; break;
    case rapidjson::kParseErrorDocumentRootNotSingular: what = "hay más de un valor"; break;
    case rapidjson::kParseErrorValueInvalid: what = "valor no válido"; break;
    case rapidjson::kParseErrorObjectMissName: what = "falta el nombre de un miembro"; break;
    case rapidjson::kParseErrorObjectMissColon: what = "falta «:» tras el nombre de un miembro"; break;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: what = "falta «,» o «}» en un objeto"; break;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: what = "falta «,» o «]» en una lista"; break;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: what = "escape \\u no válido"; break;
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: what = "par sustituto UTF-16 no válido"; break;
    case rapidjson::kParseErrorStringEscapeInvalid: what = "secuencia de escape no válida"; break;
    case rapidjson::kParseErrorStringMissQuotationMark: what = "texto sin comillas de cierre"; break;
    case rapidjson::kParseErrorStringInvalidEncoding: what = "texto que no es UTF-8 válido"; break;
    case rapidjson::kParseErrorNumberTooBig: what = "número demasiado grande"; break;
    case rapidjson::kParseErrorNumberMissFraction: what = "número sin decimales tras el punto"; break;
    case rapidjson::kParseErrorNumberMissExponent: what = "número sin exponente"; break;
    case rapidjson::kParseErrorTermination: what = "contenido interrumpido"; break;
    default: what = "JSON mal formado"; break;
  }
  return std::string(what) + " (posición " + std::to_string(offset) + ")";
}

Status parse(std::string_view text, rapidjson::Document& out) {
  Status status;
  // Populate lets the document take its root from our own reader run.
  auto generator = [&](rapidjson::Document& handler) {
    status = read(text, handler);
    return status.ok();
  };
  out.Populate(generator);
  if (!status.ok()) out.SetNull();
  return status;
}

bool wellFormed(std::string_view text) {
  Discard discard;
  return read(text, discard).ok();
}

std::string encode(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string quote(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace lumetra::json
