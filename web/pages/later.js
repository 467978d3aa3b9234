// Pages whose sections come in later releases: they are in the page table already, so every
// link to them works, and draw a plain empty state until they are built.
import { head, empty, btn } from '../markup.js';

function placeholder(title) {
  return () => head(title, 'Tu preparación, a tu ritmo.')
    + `<div class="card">${empty('Disponible próximamente', 'Esta sección estará disponible en una próxima versión del campus.', btn('Volver a mi estudio', 'nav', 'data-page="home"', 'primary', 'home'))}</div>`;
}

export const pages = {
  cases: { render: placeholder('Casos prácticos') },
  case: { render: placeholder('Casos prácticos'), active: 'cases' },
  library: { render: placeholder('Guía y manual') },
  reader: { render: placeholder('Guía y manual'), active: 'library' },
  materials: { render: placeholder('Actualizar material') },
  history: { render: placeholder('Mi progreso') },
  settings: { render: placeholder('Configuración') },
};
