// The map editor, its canvas and its panels are the bulk of the page: they load when a map is first
// opened (or earlier, in the background, once the home page is idle).
export const loadEditor = () => import('../../planView/MapEditor');
