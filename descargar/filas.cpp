// The row map of a candle file, and its CSV text in both directions.
//
// Reading follows the CSV default dialect: comma separator, double quote as
// quote character (a doubled quote inside a quoted field is one quote, text
// after a closing quote is kept), CR LF, LF or CR as line end, a line break
// inside quotes belongs to the field. A line without any quote is stored as it
// stands, without copying: its text is already the CSV text the row writes back.
// Writing uses minimal quoting.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "descargar/descargar.hpp"

namespace descargar {

namespace {

constexpr size_t MAX_LARGO = (size_t{1} << 24) - 1;
constexpr size_t MAX_INICIO = (size_t{1} << 40) - 1;

bool necesita_comillas(std::string_view s) { return s.find_first_of(",\"\r\n") != std::string_view::npos; }

void anadir_csv(std::string& out, std::string_view campo) {
  if (!necesita_comillas(campo)) {
    out.append(campo);
    return;
  }
  out += '"';
  for (char c : campo) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The key of a row: the integer part of its first field read as a real.
int64_t clave(std::string_view campo) {
  // Plain digits that a double holds exactly need no detour through a real.
  std::string_view d = campo;
  if (!d.empty() && d[0] == '-') d.remove_prefix(1);
  if (!d.empty() && d.size() <= 15 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t v = 0;
    std::from_chars(campo.data(), campo.data() + campo.size(), v);
    return v;
  }
  double x = comun::py_float(campo);
  if (!std::isfinite(x)) throw comun::ValueError("el tiempo no es un número finito: '" + std::string(campo) + "'");
  double e = std::trunc(x);
  if (e < -9.2e18 || e > 9.2e18) throw comun::ValueError("tiempo fuera de rango: '" + std::string(campo) + "'");
  return static_cast<int64_t>(e);
}

// One record parsed from `texto` at `pos` (which moves past its line end):
// the fields, decoded. Used only for lines that hold a quote.
std::vector<std::string> registro(std::string_view texto, size_t& pos) {
  std::vector<std::string> campos;
  std::string campo;
  enum { INICIO, SIMPLE, ENTRE_COMILLAS, COMILLA } estado = INICIO;
  const size_t n = texto.size();
  while (pos < n) {
    char c = texto[pos];
    if (estado == ENTRE_COMILLAS) {
      ++pos;
      if (c == '"')
        estado = COMILLA;
      else
        campo += c;
      continue;
    }
    if (c == '\r' || c == '\n') break;
    ++pos;
    if (c == ',') {
      campos.push_back(std::move(campo));
      campo.clear();
      estado = INICIO;
    } else if (c == '"' && estado == INICIO) {
      estado = ENTRE_COMILLAS;
    } else if (c == '"' && estado == COMILLA) {
      campo += '"';
      estado = ENTRE_COMILLAS;
    } else {
      campo += c;
      estado = SIMPLE;
    }
  }
  campos.push_back(std::move(campo));
  if (pos < n && texto[pos] == '\r') ++pos;
  if (pos < n && texto[pos] == '\n') ++pos;
  return campos;
}

// Moves `pos` past one line end (CR LF, LF or CR) when there is one.
void saltar_fin(std::string_view texto, size_t& pos) {
  if (pos < texto.size() && texto[pos] == '\r') ++pos;
  if (pos < texto.size() && texto[pos] == '\n') ++pos;
}

// Where the line that starts at `inicio` ends (its CR or LF, or the end of the
// text), or the position of its first double quote when it holds one.
size_t fin_de_linea(std::string_view s, size_t inicio) {
  size_t i = inicio;
  while (i < s.size() && s[i] != '\n' && s[i] != '\r' && s[i] != '"') ++i;
  return i;
}

size_t lineas_en(std::string_view s) {
  size_t k = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++k;
  return k;
}

}  // namespace

Campo::Campo(std::string_view v) { anadir_csv(texto_, v); }

Filas::Fila Filas::iterator::operator*() const {
  const Entrada& e = f_->entradas_[i_];
  return {e.t, f_->ver(e)};
}

std::optional<int64_t> Filas::primera() const {
  if (entradas_.empty()) return std::nullopt;
  return entradas_.front().t;
}

std::optional<int64_t> Filas::ultima() const {
  if (entradas_.empty()) return std::nullopt;
  return entradas_.back().t;
}

namespace {
template <class V>
auto buscar(V& v, int64_t t) {
  return std::lower_bound(v.begin(), v.end(), t, [](const auto& e, int64_t x) { return e.t < x; });
}
}  // namespace

bool Filas::contiene(int64_t t) const { return linea(t).has_value(); }

std::optional<std::string_view> Filas::linea(int64_t t) const {
  auto it = buscar(entradas_, t);
  if (it == entradas_.end() || it->t != t) return std::nullopt;
  return ver(*it);
}

std::vector<std::string> Filas::campos(int64_t t) const {
  auto l = linea(t);
  if (!l) throw comun::KeyError(std::to_string(t));
  size_t pos = 0;
  return registro(*l, pos);
}

Filas::Entrada Filas::anotar(int64_t t, size_t inicio, size_t largo) {
  if (largo > MAX_LARGO) throw comun::ValueError("fila demasiado larga en un archivo de velas");
  if (inicio > MAX_INICIO) throw comun::ValueError("archivo de velas demasiado grande");
  Entrada e;
  e.t = t;
  e.inicio = inicio;
  e.largo = largo;
  return e;
}

namespace {
template <class It>
std::string unir(It a, It b) {
  std::string l;
  for (It i = a; i != b; ++i) {
    if (i != a) l += ',';
    l += i->csv();
  }
  return l;
}
}  // namespace

void Filas::poner(int64_t t, std::initializer_list<Campo> campos) {
  poner_linea(t, unir(campos.begin(), campos.end()));
}

void Filas::poner(int64_t t, const std::vector<Campo>& campos) { poner_linea(t, unir(campos.begin(), campos.end())); }

void Filas::poner_linea(int64_t t, std::string_view linea) {
  // A row of one empty field is written "" so that it is not an empty line.
  std::string_view texto = linea.empty() ? std::string_view("\"\"") : linea;
  Entrada e = anotar(t, buffer_.size(), texto.size());
  buffer_.append(texto);
  vivos_ += texto.size();
  if (entradas_.empty() || entradas_.back().t < t) {
    entradas_.push_back(e);
  } else {
    auto it = buscar(entradas_, t);
    if (it->t == t) {
      vivos_ -= it->largo;
      *it = e;
    } else {
      entradas_.insert(it, e);
    }
  }
  compactar_si_conviene();
}

bool Filas::quitar(int64_t t) {
  auto it = buscar(entradas_, t);
  if (it == entradas_.end() || it->t != t) return false;
  vivos_ -= it->largo;
  entradas_.erase(it);
  compactar_si_conviene();
  return true;
}

void Filas::mezclar(const Filas& otras) {
  if (&otras == this || otras.empty()) return;
  std::vector<Entrada> nuevas;
  nuevas.reserve(otras.size());
  buffer_.reserve(buffer_.size() + otras.vivos_);
  for (const Entrada& e : otras.entradas_) {
    nuevas.push_back(anotar(e.t, buffer_.size(), e.largo));
    buffer_.append(otras.ver(e));
  }
  std::vector<Entrada> juntas;
  juntas.reserve(entradas_.size() + nuevas.size());
  auto a = entradas_.begin();
  auto b = nuevas.begin();
  while (a != entradas_.end() || b != nuevas.end()) {
    if (b == nuevas.end() || (a != entradas_.end() && a->t < b->t)) {
      juntas.push_back(*a++);
      continue;
    }
    if (a != entradas_.end() && a->t == b->t) ++a;  // the new row wins
    juntas.push_back(*b++);
  }
  entradas_ = std::move(juntas);
  vivos_ = 0;
  for (const Entrada& e : entradas_) vivos_ += e.largo;
  compactar_si_conviene();
}

void Filas::compactar_si_conviene() {
  if (buffer_.size() <= 2 * vivos_ + (size_t{1} << 20)) return;
  std::string nuevo;
  nuevo.reserve(vivos_);
  for (Entrada& e : entradas_) {
    size_t inicio = nuevo.size();
    nuevo.append(ver(e));
    e.inicio = inicio;
  }
  buffer_ = std::move(nuevo);
}

std::string Filas::texto() const {
  std::string s;
  s.reserve(vivos_ + 2 * entradas_.size());
  for (const Entrada& e : entradas_) {
    s.append(ver(e));
    s.append("\r\n");
  }
  return s;
}

Filas Filas::de_texto(std::string texto, std::string_view origen) {
  Filas f;
  f.buffer_ = std::move(texto);
  const size_t n = f.buffer_.size();
  size_t pos = 0, linea = 1;
  bool ordenadas = true;
  std::vector<Entrada>& es = f.entradas_;
  while (pos < n) {
    const std::string_view todo(f.buffer_.data(), n);  // the file's own text, not what gets appended
    const size_t inicio = pos;
    const size_t linea_inicio = linea;
    const size_t fin = fin_de_linea(todo, inicio);
    try {
      if (fin == inicio && todo[fin] != '"') throw comun::ValueError("línea vacía");
      Entrada e;
      if (fin == n || todo[fin] != '"') {
        std::string_view l = todo.substr(inicio, fin - inicio);
        e = f.anotar(clave(l.substr(0, l.find(','))), inicio, l.size());
        pos = fin;
        saltar_fin(todo, pos);
        ++linea;
      } else {
        std::vector<std::string> cs = registro(todo, pos);
        linea += lineas_en(todo.substr(inicio, pos - inicio));
        std::string l;
        for (size_t i = 0; i < cs.size(); ++i) {
          if (i) l += ',';
          anadir_csv(l, cs[i]);
        }
        if (l.empty()) l = "\"\"";
        int64_t t = clave(cs[0]);
        e = f.anotar(t, f.buffer_.size(), l.size());
        f.buffer_.append(l);  // `todo` may point to freed memory from here on
      }
      if (!es.empty() && es.back().t >= e.t) ordenadas = false;
      es.push_back(e);
    } catch (const comun::ErrorPy& err) {
      throw comun::ErrorPy(err.tipo(),
                           std::string(origen) + ", línea " + std::to_string(linea_inicio) + ": " + err.what());
    }
  }
  if (!ordenadas) {
    // A later line with the same time replaces the earlier one.
    std::stable_sort(es.begin(), es.end(), [](const Entrada& a, const Entrada& b) { return a.t < b.t; });
    std::vector<Entrada> unicas;
    unicas.reserve(es.size());
    for (const Entrada& e : es) {
      if (!unicas.empty() && unicas.back().t == e.t)
        unicas.back() = e;
      else
        unicas.push_back(e);
    }
    es = std::move(unicas);
  }
  for (const Entrada& e : es) f.vivos_ += e.largo;
  f.compactar_si_conviene();
  return f;
}

Filas _leer(const fs::path& ruta) {
  auto texto = comun::leer_texto(ruta);
  if (!texto) return {};
  return Filas::de_texto(std::move(*texto), ruta.filename().string());
}

void guardar(const fs::path& ruta, const Filas& filas) { comun::escribir_atomico(ruta, filas.texto()); }

}  // namespace descargar
