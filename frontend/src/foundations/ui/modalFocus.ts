// Keyboard focus for dialogs: what inside a panel can take focus, where Tab
// goes next without leaving it, and whether any dialog is open at all (the
// editor's shortcuts stay silent while one is).

const MODAL_ATTRIBUTE = 'data-modal';

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** The attributes that mark an element as an open dialog's backdrop. */
export const modalMarker = { [MODAL_ATTRIBUTE]: 'open' } as const;

/** Whether a dialog is open anywhere in the page. */
export function isModalOpen(doc: Document = document): boolean {
  return doc.querySelector(`[${MODAL_ATTRIBUTE}]`) !== null;
}

/** Whether `backdrop` is the dialog opened last, the one that holds the keyboard. */
export function isTopModal(backdrop: Element): boolean {
  const open = backdrop.ownerDocument.querySelectorAll(`[${MODAL_ATTRIBUTE}]`);
  return open[open.length - 1] === backdrop;
}

/** The elements of `panel` that Tab visits, in document order. */
export function focusableWithin(panel: Element): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/**
 * Where Tab (or Shift+Tab) should land so that focus stays in the panel, or
 * null when the browser's own move already stays inside.
 */
export function trappedTabTarget(panel: Element, active: Element | null, backwards: boolean): HTMLElement | null {
  const items = focusableWithin(panel);
  if (items.length === 0) return panel instanceof HTMLElement ? panel : null;
  const first = items[0];
  const last = items[items.length - 1];
  if (!active || !panel.contains(active)) return backwards ? last : first;
  if (!backwards && active === last) return first;
  if (backwards && (active === first || active === panel)) return last;
  return null;
}
