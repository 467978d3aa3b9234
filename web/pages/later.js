// Pages whose sections come in later releases: they are in the page table already, so every
// link to them works, and draw a plain empty state until they are built.
import { head, empty, btn } from '../app.js';

function placeholder(title) {
  return () => head(title, 'Tu preparación, a tu ritmo.')
    + `<div class="card">${empty('Disponible próximamente', 'Esta sección estará disponible en una próxima versión del campus.', btn('Volver a mi estudio', 'nav', 'data-page="home"', 'primary', 'home'))}</div>`;
}

export const caseList = placeholder('Casos prácticos');
export const caseStudy = placeholder('Casos prácticos');
export const library = placeholder('Guía y manual');
export const reader = placeholder('Guía y manual');
export const materials = placeholder('Actualizar material');
export const historyPage = placeholder('Mi progreso');
export const settings = placeholder('Configuración');
