// Names fixed when the program is built. This module is their one source: the campus and the
// parser import it, and the host's build reads the same lines (CMakeLists.txt), so keep each
// value a plain double-quoted string on a line of its own.
export const VERSION = "1.1.1";
export const CONTENT_AUTHOR = "Equipo académico de Kovesta";
export const PROGRAMMER = "Equipo técnico de Kovesta";
// A running footer line that holds only this name is dropped when pages are cleaned.
export const AUTHOR_SHORT_NAME = "Kovesta";
