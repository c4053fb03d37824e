// The plan view's keyboard shortcuts as a pure decision: which key press does
// what, and when the browser keeps it. The editor binds it to the window and
// runs the command it names.

/** What the pressed key was aimed at: a text field, a button or link, or anything else. */
export type ShortcutTarget = 'text' | 'control' | 'other';

export interface KeyPress {
  key: string;
  /** The physical key, read for Alt + digit where the layout may change `key`. */
  code?: string;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
  target: ShortcutTarget;
}

export interface PrimaryNode {
  id: string;
  /** Its parent when that parent is in the map, else null. */
  parentId: string | null;
  /** The map's own root. */
  isRoot: boolean;
}

export interface ShortcutContext {
  /** Plan view, a map open, no dialog and no node menu open. */
  active: boolean;
  /** The primary selection when it is in the map. */
  primary: PrimaryNode | null;
  rootId: string | null;
  canUndo: boolean;
  canRedo: boolean;
}

export type ShortcutCommand =
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'wrapInParent'; nodeId: string }
  | { kind: 'toggleCollapsed'; nodeId: string }
  | { kind: 'swapSibling'; nodeId: string; step: -1 | 1 }
  | { kind: 'collapseToLevel'; level: number }
  | { kind: 'createNode'; parentId: string | null }
  | { kind: 'addSiblingBefore'; nodeId: string }
  | { kind: 'rename'; nodeId: string }
  | { kind: 'deleteNode'; nodeId: string }
  | { kind: 'rootNotDeletable' };

export interface ShortcutDecision {
  /** Whether the browser's own handling of the key is cancelled. */
  preventDefault: boolean;
  command: ShortcutCommand | null;
}

const IGNORED: ShortcutDecision = { preventDefault: false, command: null };

function handled(command: ShortcutCommand | null): ShortcutDecision {
  return { preventDefault: true, command };
}

function digitOf(press: KeyPress): number | null {
  const fromKey = /^[1-9]$/.test(press.key) ? Number(press.key) : null;
  if (fromKey !== null) return fromKey;
  const m = /^Digit([1-9])$/.exec(press.code ?? '');
  return m ? Number(m[1]) : null;
}

function withCtrl(press: KeyPress, ctx: ShortcutContext): ShortcutDecision {
  if (press.alt || press.target === 'text') return IGNORED;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  const primary = ctx.primary?.id ?? null;
  if (key === 'z' && !press.shift) return handled(ctx.canUndo ? { kind: 'undo' } : null);
  if (key === 'y' || (key === 'z' && press.shift)) return handled(ctx.canRedo ? { kind: 'redo' } : null);
  if (key === 'Enter') return handled(primary ? { kind: 'wrapInParent', nodeId: primary } : null);
  if (key === '/') return handled(primary ? { kind: 'toggleCollapsed', nodeId: primary } : null);
  return IGNORED;
}

function withAlt(press: KeyPress, ctx: ShortcutContext): ShortcutDecision {
  if (press.target === 'text') return IGNORED;
  const primary = ctx.primary?.id ?? null;
  if (press.key === 'ArrowUp' || press.key === 'ArrowDown') {
    const step = press.key === 'ArrowUp' ? -1 : 1;
    return handled(primary ? { kind: 'swapSibling', nodeId: primary, step } : null);
  }
  const digit = digitOf(press);
  if (digit !== null) return handled({ kind: 'collapseToLevel', level: digit });
  return IGNORED;
}

function plain(press: KeyPress, ctx: ShortcutContext): ShortcutDecision {
  if (press.target !== 'other') return IGNORED;
  const primary = ctx.primary;
  switch (press.key) {
    case 'Tab':
      return handled({ kind: 'createNode', parentId: primary?.id ?? ctx.rootId });
    case 'Enter':
      if (press.shift) return handled(primary ? { kind: 'addSiblingBefore', nodeId: primary.id } : null);
      return handled({ kind: 'createNode', parentId: primary?.parentId ?? ctx.rootId });
    case 'F2':
      return handled(primary ? { kind: 'rename', nodeId: primary.id } : null);
    case 'Delete':
    case 'Backspace':
      if (!primary) return IGNORED;
      // The browser keeps the key when nothing is deleted.
      if (primary.isRoot) return { preventDefault: false, command: { kind: 'rootNotDeletable' } };
      return handled({ kind: 'deleteNode', nodeId: primary.id });
    default:
      return IGNORED;
  }
}

/** What a key press does in the plan view. */
export function decideShortcut(press: KeyPress, ctx: ShortcutContext): ShortcutDecision {
  if (!ctx.active) return IGNORED;
  if (press.ctrl || press.meta) return withCtrl(press, ctx);
  if (press.alt) return withAlt(press, ctx);
  return plain(press, ctx);
}

/** Where a key press was aimed, from its target element. */
export function shortcutTarget(target: EventTarget | null): ShortcutTarget {
  if (!target || typeof (target as Element).tagName !== 'string') return 'other';
  const el = target as HTMLElement;
  const tag = el.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable) return 'text';
  if (tag === 'BUTTON' || tag === 'A') return 'control';
  return 'other';
}
