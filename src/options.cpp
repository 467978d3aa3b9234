#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

namespace lumetra {
namespace {

enum class Kind { boolean, integer, text };

struct Definition {
  const char* name;
  Kind kind;
  const char* help;
};

constexpr Definition kDefinitions[] = {
    {"serve-only", Kind::boolean, "No abrir ventana"},
    {"portable", Kind::boolean, "Ejecutar sin instalar"},
    {"uninstall", Kind::boolean, "Desinstalar la aplicación"},
    {"port", Kind::integer, "Puerto local; 0 elige uno libre"},
    {"data-dir", Kind::text, "Directorio de datos"},
    {"version", Kind::boolean, "Mostrar versión"},
};

bool parseBool(const std::string& s, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return out = true, true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

// Integers as the usual notations allow: an optional sign, then decimal, 0x hexadecimal,
// 0o or leading-zero octal, or 0b binary; underscores only between digits after a prefix.
bool parseInt(const std::string& s, long long& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string body = s.substr(i);
  if (body.empty()) return false;
  int base = 10;
  bool prefixed = false;
  bool anyDigit = false;
  std::size_t at = 0;
  if (body[0] == '0' && body.size() > 1) {
    prefixed = true;
    char p = body[1];
    if (p == 'x' || p == 'X') base = 16, at = 2;
    else if (p == 'o' || p == 'O') base = 8, at = 2;
    else if (p == 'b' || p == 'B') base = 2, at = 2;
    else base = 8, at = 1, anyDigit = true;  // the leading zero is itself a digit
  }
  unsigned long long value = 0;
  bool lastUnderscore = false;
  for (; at < body.size(); ++at) {
    char c = body[at];
    if (c == '_') {
      if (!prefixed || lastUnderscore) return false;
      lastUnderscore = true;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    lastUnderscore = false;
    anyDigit = true;
    unsigned long long b = static_cast<unsigned long long>(base);
    if (value > (ULLONG_MAX - static_cast<unsigned long long>(d)) / b) return false;
    value = value * b + static_cast<unsigned long long>(d);
  }
  if (!anyDigit || lastUnderscore) return false;
  unsigned long long limit = static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1 : 0);
  if (value > limit) return false;
  out = negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
  return true;
}

const Definition* find(const std::string& name) {
  for (const Definition& d : kDefinitions) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

ParsedOptions refuse(const std::string& problem) {
  ParsedOptions parsed;
  parsed.exitStatus = 2;
  parsed.message = problem + "\n" + usageText();
  return parsed;
}

}  // namespace

std::string usageText() {
  std::string text = "Uso: Lumetra [opciones]\n";
  for (const Definition& d : kDefinitions) {
    text += "  -";
    text += d.name;
    if (d.kind == Kind::integer) text += " entero";
    if (d.kind == Kind::text) text += " texto";
    text += "\n    \t";
    text += d.help;
    text += "\n";
  }
  return text;
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return refuse("Sintaxis de opción no válida: " + arg);
    }
    bool hasValue = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const Definition* def = find(name);
    if (!def) {
      if (name == "h" || name == "help") {
        parsed.exitStatus = 0;
        parsed.message = usageText();
        return parsed;
      }
      return refuse("Opción desconocida: -" + name);
    }
    if (def->kind == Kind::boolean) {
      bool flag = true;
      if (hasValue && !parseBool(value, flag)) {
        return refuse("Valor booleano no válido \"" + value + "\" para -" + name);
      }
      if (name == "serve-only") o.serveOnly = flag;
      else if (name == "portable") o.portable = flag;
      else if (name == "uninstall") o.uninstall = flag;
      else o.version = flag;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return refuse("La opción necesita un valor: -" + name);
      value = args[++i];
    }
    if (def->kind == Kind::integer) {
      if (!parseInt(value, o.port)) {
        return refuse("Valor no válido \"" + value + "\" para -" + name);
      }
    } else {
      o.dataDir = value;
    }
  }
  return parsed;
}

}  // namespace lumetra
