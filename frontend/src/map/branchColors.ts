// Branch colours: per-theme palettes kept in local storage, and the colour and
// depth every node takes from the branch it belongs to.
import { create } from 'zustand';
import type { NodeRecord } from '@common/records';
import { browserStorage, readStored, writeStored, type StorageLike } from '../foundations/storage';
import { compareSiblings, groupByParent, indexById } from './tree';

export type PaletteTheme = 'scuro' | 'chiaro';
export type BranchPalettes = Record<PaletteTheme, string[]>;

export const BRANCH_PALETTE_STORAGE_KEY = 'tessarind.plan.branch-colors';

export const DEFAULT_BRANCH_PALETTES: Readonly<Record<PaletteTheme, readonly string[]>> = {
  scuro: ['#00d4aa', '#4a9eff', '#f5a623', '#c084fc', '#38bdf8', '#fb7185', '#a3e635', '#facc15'],
  chiaro: ['#0a715c', '#0369a1', '#8a5a12', '#7e22ce', '#0e7490', '#b91c1c', '#4d7c0f', '#9a3412'],
};

const COLOR_RE = /^#[0-9a-fA-F]{6}$/;

export function isColorText(value: unknown): value is string {
  return typeof value === 'string' && COLOR_RE.test(value);
}

/** Keeps the valid colour texts of a list, lower-cased; anything else gives an empty palette. */
export function cleanPalette(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isColorText).map((c) => c.toLowerCase());
}

function defaultPalettes(): BranchPalettes {
  return { scuro: [...DEFAULT_BRANCH_PALETTES.scuro], chiaro: [...DEFAULT_BRANCH_PALETTES.chiaro] };
}

/** The palettes as stored, or copies of the defaults when nothing usable is stored. */
export function readStoredPalettes(storage: StorageLike | null = browserStorage()): BranchPalettes {
  const raw = readStored(BRANCH_PALETTE_STORAGE_KEY, storage);
  if (raw == null) return defaultPalettes();
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return defaultPalettes();
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return defaultPalettes();
  const obj = parsed as Record<string, unknown>;
  return { scuro: cleanPalette(obj.scuro), chiaro: cleanPalette(obj.chiaro) };
}

export interface BranchPaletteState {
  colors: BranchPalettes;
  setColors(theme: PaletteTheme, colors: readonly string[]): void;
}

export function createBranchPaletteStore(storage: StorageLike | null = browserStorage()) {
  return create<BranchPaletteState>()((set, get) => ({
    colors: readStoredPalettes(storage),
    setColors(theme, colors) {
      const next: BranchPalettes = { ...get().colors, [theme]: cleanPalette(colors) };
      set({ colors: next });
      // A storage that refuses leaves the change for this page only.
      writeStored(BRANCH_PALETTE_STORAGE_KEY, JSON.stringify(next), storage);
    },
  }));
}

export const branchPaletteStore = createBranchPaletteStore();

export function branchPaletteFor(colors: BranchPalettes, theme: PaletteTheme): string[] {
  return colors[theme] ?? [];
}

/** Integer value of "#rrggbb" for the canvas; 0 for anything that is not a colour text. */
export function hexToColorInt(colour: string): number {
  const v = parseInt(typeof colour === 'string' ? colour.slice(1, 7) : '', 16);
  return Number.isFinite(v) ? v : 0;
}

export interface BranchColor {
  color: string | null;
  depth: number;
}

type BranchNode = Pick<NodeRecord, 'id' | 'type' | 'parentId' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'siblingIndex' | 'branchColor'>>;

/** Sibling order of the branches: index (absent last), top to bottom, left to right, then id. */
function compareBranchOrder(a: BranchNode, b: BranchNode): number {
  return compareSiblings(a, b, true, 'id');
}

/**
 * Colour and depth of every node reachable from the top level: each branch
 * below a root (and each free-standing top-level node) takes the next palette
 * colour, and a node's own branch colour overrides what it passes down.
 */
export function assignBranchColors(
  nodes: Iterable<BranchNode> | Map<string, BranchNode>,
  palette: readonly string[],
): Map<string, BranchColor> {
  const byId = indexById(nodes);
  const { children, top } = groupByParent(byId, compareBranchOrder);
  const ordered = [...top.filter((n) => n.type === 'root'), ...top.filter((n) => n.type !== 'root')];

  let cursor = 0;
  const take = (): string | null => {
    if (palette.length === 0) return null;
    return palette[cursor++ % palette.length];
  };

  const out = new Map<string, BranchColor>();
  // Depth-first, children in order, so that palette colours go to branches in
  // the order a reader meets them.
  type Visit = { node: BranchNode; startsBranch: boolean; inherited: string | null; depth: number };
  const stack: Visit[] = [];
  const pushChildren = (parent: BranchNode, visit: (child: BranchNode) => Visit) => {
    const kids = children.get(parent.id);
    if (kids) for (let i = kids.length - 1; i >= 0; i--) stack.push(visit(kids[i]));
  };
  for (let i = ordered.length - 1; i >= 0; i--) {
    stack.push({ node: ordered[i], startsBranch: true, inherited: null, depth: 1 });
  }
  while (stack.length > 0) {
    const v = stack.pop() as Visit;
    const n = v.node;
    if (out.has(n.id)) continue;
    if (n.type === 'root') {
      out.set(n.id, { color: null, depth: 0 });
      pushChildren(n, (child) => ({ node: child, startsBranch: true, inherited: null, depth: 1 }));
      continue;
    }
    let color: string | null;
    if (v.startsBranch) {
      const fromPalette = take();
      color = isColorText(n.branchColor) ? n.branchColor : fromPalette;
    } else {
      color = isColorText(n.branchColor) ? n.branchColor : v.inherited;
    }
    out.set(n.id, { color, depth: v.depth });
    pushChildren(n, (child) => ({ node: child, startsBranch: false, inherited: color, depth: v.depth + 1 }));
  }
  return out;
}
