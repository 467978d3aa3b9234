#include "state.h"

#include <string_view>

#include "json.h"

namespace lumetra {
namespace {

// The value of the last member called name, or nothing.
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
  if (!object.IsObject()) return nullptr;
  for (auto it = object.MemberEnd(); it != object.MemberBegin();) {
    --it;
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) return &it->value;
  }
  return nullptr;
}

bool arrayOrNull(const rapidjson::Value* v) { return v && (v->IsArray() || v->IsNull()); }

bool wellFormedAttempt(const rapidjson::Value& attempt) {
  const rapidjson::Value* id = member(attempt, "id");
  const rapidjson::Value* questions = member(attempt, "questions");
  return attempt.IsObject() && id && id->IsString() && id->GetStringLength() > 0 && questions &&
         questions->IsArray() && !questions->Empty();
}

}  // namespace

Status checkState(const std::string& body) {
  // The body is stored as it came, so the record is read from a copy, in place: copying the
  // bytes once costs less than copying each string on its own.
  std::string copy = body;
  rapidjson::Document record;
  if (Status s = json::parseInPlace(copy, record, json::Surrogates::refused); !s.ok()) return s;
  if (!record.IsObject() && !record.IsNull()) {
    return Status::failure(std::string(json::kInvalidPrefix) + "se esperaba un objeto JSON");
  }
  return validateState(record);
}

Status validateState(const rapidjson::Value& record) {
  const rapidjson::Value* schema = member(record, "schema");
  if (!schema || !schema->IsInt64() || schema->GetInt64() != 1) {
    return Status::failure("Versión de copia de seguridad incompatible");
  }
  const rapidjson::Value* attempts = member(record, "attempts");
  if (!arrayOrNull(attempts)) return Status::failure("Historial no válido");
  if (attempts->IsArray()) {
    for (const rapidjson::Value& attempt : attempts->GetArray()) {
      if (!wellFormedAttempt(attempt)) return Status::failure("Hay un ejercicio no válido en el historial");
    }
  }
  for (const char* name : {"notes", "caseDrafts", "profile"}) {
    const rapidjson::Value* v = member(record, name);
    if (v && !v->IsObject()) return Status::failure(std::string("Campo ") + name + " no válido");
  }
  const rapidjson::Value* bookmarks = member(record, "bookmarks");
  if (bookmarks && !arrayOrNull(bookmarks)) return Status::failure("Marcadores no válidos");
  return {};
}

}  // namespace lumetra
