// The page whose section comes in a later release: it is in the page table already, so every
// link to it works, and draws a plain empty state until it is built.
import { head, empty, btn } from '../markup.js';

export function placeholder(title) {
  return () => head(title, 'Tu preparación, a tu ritmo.')
    + `<div class="card">${empty('Disponible próximamente', 'Esta sección estará disponible en una próxima versión del campus.', btn('Volver a mi estudio', 'nav', 'data-page="home"', 'primary', 'home'))}</div>`;
}

export const pages = {
  materials: { render: placeholder('Actualizar material') },
};
