// The markets of the data folder, the minute registries and the timeframe choice.
#include <algorithm>
#include <iostream>
#include <set>
#include <mutex>

#include "motor/interno.hpp"
#include "motor/motor.hpp"
#include "rutas/rutas.hpp"

namespace motor {

namespace {

// Readers copy the pointer under the mutex and then read without it; mercados()
// builds a new registry aside and swaps it in.
std::mutex mutex_minutos;
std::shared_ptr<const Minutos> registro_minutos = std::make_shared<const Minutos>();

// A candle file left out says why in the log, once per process and reason:
// the market list is read again and again while the reason stays.
void avisar_descarte(const fs::path& ruta, const std::string& motivo) {
  static std::mutex mutex_avisos;
  static std::set<std::string> dichos;
  const std::string linea = "(se descarta el archivo de velas " + ruta.string() + ": " + motivo + ")";
  std::lock_guard<std::mutex> l(mutex_avisos);
  if (dichos.insert(linea).second) std::cout << linea << std::endl;
}

// A file's table when it reads and has more than `minimo` rows, every price above 0.
TablaPtr aceptable(const fs::path& ruta, size_t minimo) {
  TablaPtr d;
  try {
    d = _leer(ruta);
  } catch (const std::exception& e) {
    avisar_descarte(ruta, comun::texto_error(e));
    return nullptr;
  }
  if (d->filas() <= minimo) {
    avisar_descarte(ruta, std::to_string(d->filas()) + " velas; hacen falta más de " + std::to_string(minimo));
    return nullptr;
  }
  for (const auto* col : {&d->open, &d->high, &d->low, &d->close})
    for (size_t i = 0; i < col->size(); ++i)
      if (!((*col)[i] > 0)) {
        avisar_descarte(ruta, "una vela del " + fecha_utc(d->t[i]) + " tiene un precio que falta o no es mayor que 0");
        return nullptr;
      }
  return d;
}

bool de_la_clase(std::string_view clase, std::optional<std::string_view> solo) {
  return contiene(CLASES, clase) && (!solo || clase == *solo);
}

std::string sin_csv(const fs::path& ruta) {
  std::string nombre = ruta.filename().string();
  return nombre.substr(0, nombre.size() - 4);
}

}  // namespace

std::vector<fs::path> interno::listado(const fs::path& carpeta) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::string nombre = it->path().filename().string();
    if (nombre.size() < 4 || !nombre.ends_with(".csv") || nombre.starts_with(".")) continue;
    std::error_code ec2;
    if (it->is_regular_file(ec2)) r.push_back(it->path());
  }
  std::sort(r.begin(), r.end());
  return r;
}

Mercados interno::mercados_de(const std::vector<fs::path>& horarios, const std::vector<fs::path>& de_minutos,
                              std::optional<std::string_view> solo, const std::set<std::string>* bases) {
  auto se_lee = [&](const Clave& k) { return de_la_clase(k.clase, solo) && (!bases || bases->contains(base(k))); };
  Mercados r;
  for (const auto& ruta : horarios) {
    std::error_code ec;
    if (fs::file_size(ruta, ec) == 0 || ec) continue;
    std::string nombre = sin_csv(ruta);
    size_t guion = nombre.find('_');
    if (guion == std::string::npos) continue;
    Clave k{nombre.substr(0, guion), nombre.substr(guion + 1)};
    if (!se_lee(k)) continue;
    if (TablaPtr d = aceptable(ruta, 400)) r[std::move(k)] = std::move(d);
  }

  // The minute registries of the classes loaded, built aside.
  std::map<Clave, TablaMin> min;
  std::set<Clave> solo_min;
  for (const auto& ruta : de_minutos) {
    std::string nombre = sin_csv(ruta);
    size_t guion = nombre.find('_');
    if (guion == std::string::npos) continue;
    std::string resto = nombre.substr(guion + 1);
    size_t ultimo = resto.rfind('_');
    if (ultimo == std::string::npos) continue;
    std::string barra = resto.substr(ultimo + 1);
    int minutos = barra == "1m" ? 1 : barra == "5m" ? 5 : 0;
    if (minutos == 0) continue;
    Clave k{nombre.substr(0, guion), resto.substr(0, ultimo)};
    if (!se_lee(k)) continue;
    // A finer or equal file already loaded wins.
    if (auto it = min.find(k); it != min.end() && it->second.minutos <= minutos) continue;
    TablaPtr d = aceptable(ruta, 2000);
    if (!d) continue;
    min[k] = TablaMin{d, minutos};
    if (!r.contains(k) || solo_min.contains(k)) {
      r[k] = d;
      solo_min.insert(k);
    }
  }

  // Swap in: the other classes' entries as they are now, these classes' anew.
  std::lock_guard<std::mutex> g(mutex_minutos);
  auto nuevo = std::make_shared<Minutos>();
  auto queda = [&](const Clave& k) { return solo && k.clase != *solo; };
  for (const auto& [k, m] : registro_minutos->MIN)
    if (queda(k)) nuevo->MIN.emplace(k, m);
  for (const auto& k : registro_minutos->SOLO_MIN)
    if (queda(k)) nuevo->SOLO_MIN.insert(k);
  nuevo->MIN.merge(min);
  nuevo->SOLO_MIN.merge(solo_min);
  registro_minutos = std::move(nuevo);
  return r;
}

Mercados mercados(std::optional<std::string_view> solo) {
  return interno::mercados_de(interno::listado(rutas::MERCADOS()), interno::listado(rutas::MINUTOS()), solo);
}

Mercados mercados_de_instrumentos(std::string_view clase, const std::set<std::string>& bases) {
  return interno::mercados_de(interno::listado(rutas::MERCADOS()), interno::listado(rutas::MINUTOS()), clase, &bases);
}

void interno::vaciar_minutos() {
  auto vacio = std::make_shared<const Minutos>();
  std::lock_guard<std::mutex> g(mutex_minutos);
  registro_minutos = std::move(vacio);
}

std::shared_ptr<const Minutos> minutos() {
  std::lock_guard<std::mutex> g(mutex_minutos);
  return registro_minutos;
}

std::shared_ptr<const std::map<Clave, TablaMin>> MIN() {
  auto m = minutos();
  return {m, &m->MIN};
}

std::shared_ptr<const std::set<Clave>> SOLO_MIN() {
  auto m = minutos();
  return {m, &m->SOLO_MIN};
}

bool horario(const Clave& k) { return !k.simbolo.starts_with("Y-"); }

std::string base(const Clave& k) { return horario(k) ? k.simbolo : k.simbolo.substr(2); }

namespace {

int64_t lapso(const Mercados& ms, const Clave& k) {
  auto it = ms.find(k);
  if (it == ms.end()) throw comun::ErrorPy("KeyError", "('" + k.clase + "', '" + k.simbolo + "')");
  const auto& t = it->second->t;
  if (t.empty()) throw comun::IndexError("index -1 is out of bounds for axis 0 with size 0");
  return t.back() - t.front();
}

}  // namespace

bool usable(const Clave& k, std::string_view tf, const Mercados& ms) {
  auto reg = minutos();
  if (contiene(MINS, tf)) {
    auto it = reg->MIN.find(k);
    return it != reg->MIN.end() && MIN_TF.at(tf) % it->second.minutos == 0;
  }
  if (reg->SOLO_MIN.contains(k)) return false;
  if (tf != "1d") return horario(k);
  // Of an hourly and a daily file of one instrument only one serves "1d": the
  // one covering more time, the hourly one on a tie. A twin that exists only
  // as minute data cannot run "1d", so it does not count.
  Clave gemelo = horario(k) ? Clave{k.clase, "Y-" + k.simbolo} : Clave{k.clase, base(k)};
  if (!ms.contains(gemelo) || reg->SOLO_MIN.contains(gemelo)) return true;
  int64_t propio = lapso(ms, k), otro = lapso(ms, gemelo);
  return propio > otro || (propio == otro && horario(k));
}

}  // namespace motor
