// The library and the document reader.
import { placeholder } from './later.js';

export const pages = {
  library: { render: placeholder('Guía y manual') },
  reader: { render: placeholder('Guía y manual'), active: 'library' },
};
