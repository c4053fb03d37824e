import { createContext, useContext } from 'react';

/** The application root's pages. */
export type PageId = 'home' | 'maps' | 'settings' | 'sync';

/**
 * The root's page switch, for a view deep inside a page that leads the user to another one (the root asks
 * an open editor's leave guard first). Outside the root it does nothing.
 */
export const PageNavigationContext = createContext<(page: PageId) => void>(() => undefined);

export function usePageNavigation(): (page: PageId) => void {
  return useContext(PageNavigationContext);
}
