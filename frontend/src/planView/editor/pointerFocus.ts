/** The editor's own toolbars, whose buttons give the keyboard back to the editor after a pointer click. */
const EDITOR_TOOLBARS = new Set(['plan-toolbar', 'plan-mapbar']);

/**
 * After a pointer click on a button of the editor's toolbars, moves the focus from that button to the
 * editor area, so the plan view's shortcuts (which leave keys aimed at buttons alone) work at once.
 * A click made with the keyboard (detail 0), a menu toggle, and a button whose handler already moved
 * the focus elsewhere keep the focus where it is.
 */
export function returnFocusAfterPointerClick(target: EventTarget | null, detail: number, area: HTMLElement | null): void {
  if (detail === 0 || area === null || !(target instanceof Element)) return;
  const button = target.closest('button');
  if (button === null || button.hasAttribute('aria-haspopup')) return;
  const toolbar = button.closest('[role="toolbar"]');
  if (toolbar === null || !EDITOR_TOOLBARS.has(toolbar.getAttribute('data-testid') ?? '')) return;
  if (!area.contains(toolbar) || button.ownerDocument.activeElement !== button) return;
  area.focus({ preventScroll: true });
}
