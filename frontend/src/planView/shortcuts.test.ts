import { describe, expect, it } from 'vitest';
import { decideShortcut, type KeyPress, type ShortcutContext, type ShortcutDecision } from './shortcuts';

const ctx = (over: Partial<ShortcutContext> = {}): ShortcutContext => ({
  active: true,
  primary: { id: 'n', parentId: 'p', isRoot: false },
  rootId: 'root',
  canUndo: true,
  canRedo: true,
  ...over,
});

const press = (key: string, over: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrl: false,
  meta: false,
  alt: false,
  shift: false,
  target: 'other',
  ...over,
});

const ignored: ShortcutDecision = { preventDefault: false, command: null };
const cancelledOnly: ShortcutDecision = { preventDefault: true, command: null };
const does = (command: ShortcutDecision['command']): ShortcutDecision => ({ preventDefault: true, command });

describe('decideShortcut', () => {
  const cases: Array<[string, KeyPress, ShortcutContext, ShortcutDecision]> = [
    // Ctrl and Meta combinations
    ['Ctrl+Z undoes', press('z', { ctrl: true }), ctx(), does({ kind: 'undo' })],
    ['Meta+Z undoes', press('z', { meta: true }), ctx(), does({ kind: 'undo' })],
    ['Ctrl+Z with nothing to undo keeps the key away from the page', press('z', { ctrl: true }), ctx({ canUndo: false }), cancelledOnly],
    ['Ctrl+Shift+Z redoes', press('Z', { ctrl: true, shift: true }), ctx(), does({ kind: 'redo' })],
    ['Ctrl+Y redoes', press('y', { ctrl: true }), ctx(), does({ kind: 'redo' })],
    ['Ctrl+Y with nothing to redo', press('y', { ctrl: true }), ctx({ canRedo: false }), cancelledOnly],
    ['Ctrl+Enter wraps the primary', press('Enter', { ctrl: true }), ctx(), does({ kind: 'wrapInParent', nodeId: 'n' })],
    ['Ctrl+Enter without a primary', press('Enter', { ctrl: true }), ctx({ primary: null }), cancelledOnly],
    ['Ctrl+/ toggles the branch', press('/', { ctrl: true }), ctx(), does({ kind: 'toggleCollapsed', nodeId: 'n' })],
    ['Ctrl+Alt+Z is left alone', press('z', { ctrl: true, alt: true }), ctx(), ignored],
    ['Ctrl+Z in a text field is left alone', press('z', { ctrl: true, target: 'text' }), ctx(), ignored],
    ['Ctrl+Z on a button still undoes', press('z', { ctrl: true, target: 'control' }), ctx(), does({ kind: 'undo' })],
    ['Ctrl+C stays the browser\'s', press('c', { ctrl: true }), ctx(), ignored],
    // Alt combinations
    ['Alt+ArrowUp swaps upwards', press('ArrowUp', { alt: true }), ctx(), does({ kind: 'swapSibling', nodeId: 'n', step: -1 })],
    ['Alt+ArrowDown swaps downwards', press('ArrowDown', { alt: true }), ctx(), does({ kind: 'swapSibling', nodeId: 'n', step: 1 })],
    ['Alt+ArrowUp without a primary', press('ArrowUp', { alt: true }), ctx({ primary: null }), cancelledOnly],
    ['Alt+3 collapses to level 3', press('3', { alt: true }), ctx({ primary: null }), does({ kind: 'collapseToLevel', level: 3 })],
    ['Alt+digit read from the physical key', press('£', { alt: true, code: 'Digit2' }), ctx(), does({ kind: 'collapseToLevel', level: 2 })],
    ['Alt+0 is left alone', press('0', { alt: true }), ctx(), ignored],
    ['Alt+digit in a text field', press('1', { alt: true, target: 'text' }), ctx(), ignored],
    ['Alt+X is left alone', press('x', { alt: true }), ctx(), ignored],
    // Plain keys
    ['Tab adds a child of the primary', press('Tab'), ctx(), does({ kind: 'createNode', parentId: 'n' })],
    ['Shift+Tab does the same', press('Tab', { shift: true }), ctx(), does({ kind: 'createNode', parentId: 'n' })],
    ['Tab without a primary adds a child of the root', press('Tab'), ctx({ primary: null }), does({ kind: 'createNode', parentId: 'root' })],
    ['Tab in a map without root', press('Tab'), ctx({ primary: null, rootId: null }), does({ kind: 'createNode', parentId: null })],
    ['Enter adds a sibling of the primary', press('Enter'), ctx(), does({ kind: 'createNode', parentId: 'p' })],
    [
      'Enter on a top-level primary adds a child of the root',
      press('Enter'),
      ctx({ primary: { id: 'root', parentId: null, isRoot: true } }),
      does({ kind: 'createNode', parentId: 'root' }),
    ],
    ['Enter without a primary adds a child of the root', press('Enter'), ctx({ primary: null }), does({ kind: 'createNode', parentId: 'root' })],
    ['Shift+Enter adds a sibling before', press('Enter', { shift: true }), ctx(), does({ kind: 'addSiblingBefore', nodeId: 'n' })],
    ['Shift+Enter without a primary', press('Enter', { shift: true }), ctx({ primary: null }), cancelledOnly],
    ['F2 renames', press('F2'), ctx(), does({ kind: 'rename', nodeId: 'n' })],
    ['F2 without a primary', press('F2'), ctx({ primary: null }), cancelledOnly],
    ['Delete removes at once', press('Delete'), ctx(), does({ kind: 'deleteNode', nodeId: 'n' })],
    ['Backspace removes at once', press('Backspace'), ctx(), does({ kind: 'deleteNode', nodeId: 'n' })],
    [
      'Delete on a root explains and keeps the key',
      press('Delete'),
      ctx({ primary: { id: 'root', parentId: null, isRoot: true } }),
      { preventDefault: false, command: { kind: 'rootNotDeletable' } },
    ],
    ['Delete without a primary is left alone', press('Delete'), ctx({ primary: null }), ignored],
    ['Tab in a text field', press('Tab', { target: 'text' }), ctx(), ignored],
    ['Tab on a button moves focus as usual', press('Tab', { target: 'control' }), ctx(), ignored],
    ['Enter on a button presses it', press('Enter', { target: 'control' }), ctx(), ignored],
    ['Backspace in a text field', press('Backspace', { target: 'text' }), ctx(), ignored],
    ['Delete on a link', press('Delete', { target: 'control' }), ctx(), ignored],
    ['Escape is not a shortcut', press('Escape'), ctx(), ignored],
    ['a letter is not a shortcut', press('a'), ctx(), ignored],
  ];

  it.each(cases)('%s', (_name, key, context, expected) => {
    expect(decideShortcut(key, context)).toEqual(expected);
  });

  it('does nothing at all while inactive (other view, dialog or node menu open)', () => {
    const keys = [
      press('z', { ctrl: true }),
      press('Enter', { ctrl: true }),
      press('ArrowUp', { alt: true }),
      press('2', { alt: true }),
      press('Tab'),
      press('Enter'),
      press('F2'),
      press('Delete'),
    ];
    for (const key of keys) expect(decideShortcut(key, ctx({ active: false }))).toEqual(ignored);
  });
});
