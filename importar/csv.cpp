// The CSV reader of the import. One pass over the text; cells are views into
// it, so a 400 MB upload is never copied row by row.
#include "importar/csv.hpp"

namespace importar::interno {

LectorCsv::LectorCsv(std::string_view texto, char sep) : texto_(texto), sep_(sep) {
  if (texto_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  if (!campos()) throw ErrorArchivo("el archivo está vacío");
  for (size_t i = 0; i < cuantas_; ++i) {
    const Celda& c = celdas_[i];
    cabecera_.emplace_back((c.propia ? std::string_view(aparte_) : texto_).substr(c.ini, c.largo));
  }
}

bool LectorCsv::fila(std::vector<std::string_view>& celdas) {
  if (!campos()) return false;
  const size_t n = cabecera_.size();
  if (cuantas_ > n)
    throw ErrorArchivo("la línea " + std::to_string(linea_fila_) + " tiene " + std::to_string(cuantas_) +
                       " campos y la cabecera " + std::to_string(n));
  celdas.resize(n);
  const std::string_view propio(aparte_);
  for (size_t i = 0; i < n; ++i) {
    if (i < cuantas_) {
      const Celda& c = celdas_[i];
      celdas[i] = (c.propia ? propio : texto_).substr(c.ini, c.largo);
    } else {
      celdas[i] = {};
    }
  }
  return true;
}

bool LectorCsv::campos() {
  cuantas_ = 0;
  aparte_.clear();
  const size_t n = texto_.size();
  // Blank lines are skipped.
  while (pos_ < n && (texto_[pos_] == '\n' || texto_[pos_] == '\r')) {
    if (texto_[pos_] == '\r' && pos_ + 1 < n && texto_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++linea_;
  }
  if (pos_ >= n) return false;
  linea_fila_ = linea_;
  inicio_fila_ = pos_;
  const char sep = sep_;
  const char* d = texto_.data();
  for (;;) {
    if (pos_ < n && d[pos_] == '"') {
      campo_entrecomillado(linea_);
    } else {
      // The hot loop of the whole import: plain fields.
      size_t i = pos_;
      while (i < n && d[i] != sep && d[i] != '\n' && d[i] != '\r') ++i;
      poner({false, pos_, i - pos_});
      pos_ = i;
    }
    if (pos_ >= n) break;
    const char c = d[pos_++];
    if (c == sep) continue;  // a separator at the very end leaves one more, empty, field
    if (c == '\r' && pos_ < n && d[pos_] == '\n') ++pos_;
    ++linea_;
    break;
  }
  return true;
}

void LectorCsv::campo_entrecomillado(size_t linea_inicio) {
  const size_t n = texto_.size();
  const char* d = texto_.data();
  ++pos_;  // the opening quote
  const size_t ini = pos_;
  bool propia = false;  // set once the cell differs from a stretch of the text
  size_t ini_propia = 0;
  for (;;) {
    const size_t q = texto_.find('"', pos_);
    if (q == std::string_view::npos)
      throw ErrorArchivo("las comillas abiertas en la línea " + std::to_string(linea_inicio) + " no se cierran");
    for (size_t i = pos_; i < q; ++i)
      if (d[i] == '\n' || (d[i] == '\r' && (i + 1 >= n || d[i + 1] != '\n'))) ++linea_;
    if (q + 1 < n && d[q + 1] == '"') {  // "" stands for one quote
      if (!propia) {
        propia = true;
        ini_propia = aparte_.size();
        aparte_.append(texto_.substr(ini, q - ini));
      } else {
        aparte_.append(texto_.substr(pos_, q - pos_));
      }
      aparte_ += '"';
      pos_ = q + 2;
      continue;
    }
    if (propia) aparte_.append(texto_.substr(pos_, q - pos_));
    pos_ = q + 1;
    break;
  }
  const size_t fin_comillas = pos_ - 1;
  // Whatever follows the closing quote up to the separator belongs to the cell.
  size_t i = pos_;
  while (i < n && d[i] != sep_ && d[i] != '\n' && d[i] != '\r') ++i;
  if (i > pos_ && !propia) {
    propia = true;
    ini_propia = aparte_.size();
    aparte_.append(texto_.substr(ini, fin_comillas - ini));
  }
  if (propia) {
    aparte_.append(texto_.substr(pos_, i - pos_));
    poner({true, ini_propia, aparte_.size() - ini_propia});
  } else {
    poner({false, ini, fin_comillas - ini});
  }
  pos_ = i;
}

}  // namespace importar::interno
