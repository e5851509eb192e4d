// Polling of a view's own list only while its section is shown: the tabs
// hide and show sections through the `hidden` attribute.
import {sondear} from './api.js';

export function sondearMientrasVisible(seccion, ruta, cada, alRecibir) {
  let parar = null;
  function revisar() {
    if (!seccion.hidden && !parar) parar = sondear(ruta, cada, alRecibir);
    else if (seccion.hidden && parar) {
      parar();
      parar = null;
    }
  }
  new MutationObserver(revisar).observe(seccion, {attributes: true, attributeFilter: ['hidden']});
  revisar();
  // Asks again at once (after an action), when shown.
  return () => {
    if (parar) parar();
    parar = null;
    revisar();
  };
}
