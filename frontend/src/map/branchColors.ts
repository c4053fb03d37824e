// Branch colours: per-theme palettes kept in local storage, and the colour and
// depth every node takes from the branch it belongs to.
import { create } from 'zustand';
import type { NodeRecord } from '@common/records';
import { browserStorage, readStored, writeStored, type StorageLike } from '../foundations/storage';
import { childIdsAmong, compareSiblings, nodesById, type NodesById } from './tree';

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
  nodes: Iterable<BranchNode> | ReadonlyMap<string, BranchNode> | Readonly<Record<string, BranchNode>>,
  palette: readonly string[],
): Map<string, BranchColor> {
  return branchColorsAmong(nodesById(nodes), palette);
}

/**
 * `assignBranchColors` of nodes already keyed by id. `childIds`, the ids under each node in the order
 * of the nodes, spares grouping them again; it is read only where the ids are the record's own keys.
 */
export function branchColorsAmong(
  byId: NodesById<BranchNode>,
  palette: readonly string[],
  childIds?: ReadonlyMap<string, readonly string[]>,
): Map<string, BranchColor> {
  const { ids } = byId;
  const roots: BranchNode[] = [];
  const others: BranchNode[] = [];
  for (let i = 0; i < ids.length; i++) {
    const n = byId.get(ids[i]) as BranchNode;
    if (n.parentId != null && byId.get(n.parentId) !== undefined) continue;
    if (n.type === 'root') roots.push(n);
    else others.push(n);
  }
  const below: ReadonlyMap<string, readonly string[]> = childIds && byId.keyed ? childIds : childIdsAmong(byId);
  roots.sort(compareBranchOrder);
  others.sort(compareBranchOrder);

  let cursor = 0;
  const out = new Map<string, BranchColor>();
  // Depth-first, children in order, so that palette colours go to branches in
  // the order a reader meets them. Every node hangs in one list only (under its
  // parent, or at the top level), so none is met twice; cycles hang from no list.
  // A pending node's colour is undefined when it starts a branch, else the one it inherits.
  const stackNode: BranchNode[] = [];
  const stackColor: (string | null | undefined)[] = [];
  const stackDepth: number[] = [];
  const push = (node: BranchNode, color: string | null | undefined, depth: number) => {
    stackNode.push(node);
    stackColor.push(color);
    stackDepth.push(depth);
  };
  const pushChildren = (parent: BranchNode, color: string | null | undefined, depth: number) => {
    const kidIds = below.get(parent.id);
    if (!kidIds) return;
    if (kidIds.length === 1) {
      push(byId.get(kidIds[0]) as BranchNode, color, depth);
      return;
    }
    const kids = (kidIds.map(byId.get) as BranchNode[]).sort(compareBranchOrder);
    for (let i = kids.length - 1; i >= 0; i--) push(kids[i], color, depth);
  };
  for (let i = others.length - 1; i >= 0; i--) push(others[i], undefined, 1);
  for (let i = roots.length - 1; i >= 0; i--) push(roots[i], undefined, 1);
  while (stackNode.length > 0) {
    const n = stackNode.pop() as BranchNode;
    const inherited = stackColor.pop();
    const depth = stackDepth.pop() as number;
    if (n.type === 'root') {
      out.set(n.id, { color: null, depth: 0 });
      pushChildren(n, undefined, 1);
      continue;
    }
    let color: string | null;
    if (inherited === undefined) {
      const fromPalette = palette.length === 0 ? null : palette[cursor++ % palette.length];
      color = isColorText(n.branchColor) ? n.branchColor : fromPalette;
    } else {
      color = isColorText(n.branchColor) ? n.branchColor : inherited;
    }
    out.set(n.id, { color, depth });
    pushChildren(n, color, depth + 1);
  }
  return out;
}
