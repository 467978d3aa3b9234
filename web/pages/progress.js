// The progress page and the settings page with the backups of the record.
import { placeholder } from './later.js';

export const pages = {
  history: { render: placeholder('Mi progreso') },
  settings: { render: placeholder('Configuración') },
};
