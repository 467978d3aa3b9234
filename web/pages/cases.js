// The practical cases: the list and the study page.
import { placeholder } from './later.js';

export const pages = {
  cases: { render: placeholder('Casos prácticos') },
  case: { render: placeholder('Casos prácticos'), active: 'cases' },
};
