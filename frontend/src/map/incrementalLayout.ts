// The structured layout kept from one change of a map to the next. It gives
// exactly what `structuredLayout` gives for the same nodes, but a change
// costs what it touches: the nodes are compared with the last ones by
// identity, the tree, the sibling order and the boxes are mended where
// records changed, and only subtrees whose content or spot changed are
// placed again, through the same placement code as the full layout, so that
// every coordinate comes from the same operations on the same numbers.
import { hasIndex } from '@common/siblingOrder';
import { nodeBoxSize, type LayoutNode, type NodeBox, type Point } from './layout';
import { placeForest, type PlacementMemo, type PlacementTree, type PointSink } from './placement';
import { compareSiblings, decideBroken } from './tree';

interface Entry {
  id: string;
  rec: LayoutNode;
  /** Place in the key order of the nodes: the full layout breaks sibling ties by it. */
  ord: number;
  box: NodeBox;
  /** Walking up the parents reaches a missing node or runs in a cycle: the node stands alone. */
  broken: boolean;
  /** The parent it is laid out under; null at the top level. */
  parent: Entry | null;
  /** Children laid out under it, in structured order. */
  kids: Entry[] | undefined;
  /** Index in `parent.kids` or in the top level; -1 while in no list. */
  slot: number;
  /** Something in its subtree changed since it was placed. */
  dirty: boolean;
  placedCx: number;
  placedTop: number;
  placedDir: number;
  placedBottom: number;
}

const inOrder = (a: Entry, b: Entry): number => compareSiblings(a.rec, b.rec, true) || a.ord - b.ord;

const sortKeyChanged = (a: LayoutNode, b: LayoutNode): boolean =>
  a.siblingIndex !== b.siblingIndex || a.positionY !== b.positionY || a.positionX !== b.positionX || a.title !== b.title;

const spreads = (n: LayoutNode): boolean => n.structureClass === 'map';

// A list receiving more children than this at once is sorted whole.
const INSERTS_BEFORE_SORT = 8;

const TREE: PlacementTree<Entry> = {
  id: (e) => e.id,
  kids: (e) => e.kids,
  box: (e) => e.box,
  spreads: (e) => spreads(e.rec),
};

const MEMO: PlacementMemo<Entry> = {
  reuse: (e, cx, top, dir) =>
    !e.dirty && e.placedCx === cx && e.placedTop === top && e.placedDir === dir ? e.placedBottom : undefined,
  placed: (e, cx, top, dir, bottom) => {
    e.placedCx = cx;
    e.placedTop = top;
    e.placedDir = dir;
    e.placedBottom = bottom;
    e.dirty = false;
  },
};

export class IncrementalStructuredLayout {
  private entries = new Map<string, Entry>();
  /** Parent id → ids of the nodes naming it, whether or not it is present. */
  private named = new Map<string, Set<string>>();
  private top: Entry[] = [];
  private input: Readonly<Record<string, LayoutNode>> | null = null;
  private rootNodeId: string | null | undefined = undefined;
  private nextOrd = 0;
  private positions = new Map<string, Point>();
  private touched = new Set<string>();
  private unindexed = new Set<string>();

  /** Forgets everything: the next nodes are taken in whole. */
  reset(): void {
    this.entries = new Map();
    this.named = new Map();
    this.top = [];
    this.input = null;
    this.rootNodeId = undefined;
    this.nextOrd = 0;
    this.positions = new Map();
    this.touched = new Set();
    this.unindexed = new Set();
  }

  /** `structuredLayout(Object.values(nodes), rootNodeId)`. */
  layout(nodes: Readonly<Record<string, LayoutNode>>, rootNodeId: string | null | undefined): ReadonlyMap<string, Point> {
    this.sync(nodes, rootNodeId);
    return this.place();
  }

  /** Takes in the nodes (keyed by id, in the order the layout is to see them) without placing them yet. */
  sync(nodes: Readonly<Record<string, LayoutNode>>, rootNodeId: string | null | undefined): void {
    // The root only decides which top-level tree comes first, read at every placement.
    this.rootNodeId = rootNodeId;
    if (nodes === this.input) return;
    const keys = Object.keys(nodes);
    const changed: LayoutNode[] = [];
    let present = 0;
    let last = -1;
    let reordered = false;
    for (let i = 0; i < keys.length && !reordered; i++) {
      const rec = nodes[keys[i]];
      const e = this.entries.get(keys[i]);
      if (!e) {
        changed.push(rec);
        last = Infinity; // a known node after a new one is out of the kept order
        continue;
      }
      present++;
      if (e.ord < last) reordered = true;
      last = e.ord;
      if (e.rec !== rec) changed.push(rec);
    }
    if (reordered) {
      const touched = this.touched;
      this.reset();
      this.touched = touched;
      this.rootNodeId = rootNodeId;
      this.apply(keys.map((id) => nodes[id]), []);
    } else {
      const removed: Entry[] = [];
      if (present < this.entries.size) {
        for (const [id, e] of this.entries) if (nodes[id] === undefined) removed.push(e);
      }
      this.apply(changed, removed);
    }
    this.input = nodes;
  }

  /** Places what changed since the last placement; the result holds every node's position. */
  place(): ReadonlyMap<string, Point> {
    const positions = this.positions;
    const touched = this.touched;
    const sink: PointSink = {
      set(id, p) {
        const old = positions.get(id);
        if (old && old.x === p.x && old.y === p.y) return;
        positions.set(id, p);
        touched.add(id);
      },
    };
    placeForest(TREE, this.topLevel(), 'structured', sink, MEMO);
    return positions;
  }

  /** Ids of the nodes whose record or position changed since the last call. */
  takeTouched(): Set<string> {
    const out = this.touched;
    this.touched = new Set();
    return out;
  }

  /** Ids of the nodes without a sibling index. */
  unindexedIds(): ReadonlySet<string> {
    return this.unindexed;
  }

  /** The record last taken in for a node. */
  node(id: string): LayoutNode | undefined {
    return this.entries.get(id)?.rec;
  }

  /** Where a node stands in the key order, compared with the other nodes taken in (-1 when absent). */
  keyOrder(id: string): number {
    return this.entries.get(id)?.ord ?? -1;
  }

  /** The nodes naming `parentId` as their parent, in key order; undefined when that parent is not present. */
  childrenNaming(parentId: string): LayoutNode[] | undefined {
    if (!this.entries.has(parentId)) return undefined;
    const kids: Entry[] = [];
    for (const id of this.named.get(parentId) ?? []) {
      const e = this.entries.get(id);
      if (e) kids.push(e);
    }
    return kids.sort((a, b) => a.ord - b.ord).map((e) => e.rec);
  }

  private *topLevel(): Iterable<Entry> {
    const root = this.rootNodeId == null ? undefined : this.entries.get(this.rootNodeId);
    const first = root && root.rec.parentId == null ? root : undefined;
    if (first) yield first;
    for (const e of this.top) if (e !== first) yield e;
  }

  private apply(changed: readonly LayoutNode[], removed: readonly Entry[]): void {
    const rehomed: Entry[] = []; // nodes whose parent or brokenness may change
    const resorted: Entry[] = []; // nodes whose place among their siblings may change
    const grown: Entry[] = []; // nodes whose own placement changed in content

    for (const e of removed) {
      this.unname(e.id, e.rec.parentId);
      this.entries.delete(e.id);
      this.positions.delete(e.id);
      this.touched.delete(e.id);
      this.unindexed.delete(e.id);
      this.detach(e, grown);
      for (const id of this.named.get(e.id) ?? []) {
        const kid = this.entries.get(id);
        if (kid) rehomed.push(kid);
      }
    }

    for (const rec of changed) {
      const id = rec.id;
      if (hasIndex(rec.siblingIndex)) this.unindexed.delete(id);
      else this.unindexed.add(id);
      this.touched.add(id);
      const e = this.entries.get(id);
      if (!e) {
        const fresh: Entry = {
          id,
          rec,
          ord: this.nextOrd++,
          box: nodeBoxSize(rec.type, rec.title),
          broken: false,
          parent: null,
          kids: undefined,
          slot: -1,
          dirty: true,
          placedCx: NaN,
          placedTop: NaN,
          placedDir: NaN,
          placedBottom: NaN,
        };
        this.entries.set(id, fresh);
        this.name(id, rec.parentId);
        rehomed.push(fresh);
        continue;
      }
      const old = e.rec;
      e.rec = rec;
      if (old.parentId !== rec.parentId) {
        this.unname(id, old.parentId);
        this.name(id, rec.parentId);
        rehomed.push(e);
      }
      if (old.title !== rec.title || old.type !== rec.type) {
        const box = nodeBoxSize(rec.type, rec.title);
        if (box.w !== e.box.w || box.h !== e.box.h) {
          e.box = box;
          grown.push(e);
        }
      }
      if (spreads(old) !== spreads(rec)) grown.push(e);
      if (sortKeyChanged(old, rec)) resorted.push(e);
    }

    const moving = this.rehome(rehomed);
    for (const e of moving) this.detach(e, grown);
    this.restoreOrder(resorted, grown);
    this.attach(moving, grown);
    for (const e of grown) {
      for (let x: Entry | null = e; x && !x.dirty; x = x.parent) x.dirty = true;
    }
  }

  private name(id: string, parentId: string | null | undefined): void {
    if (parentId == null) return;
    let set = this.named.get(parentId);
    if (!set) this.named.set(parentId, (set = new Set()));
    set.add(id);
  }

  private unname(id: string, parentId: string | null | undefined): void {
    if (parentId == null) return;
    const set = this.named.get(parentId);
    if (!set) return;
    set.delete(id);
    if (set.size === 0) this.named.delete(parentId);
  }

  /**
   * Decides again whether the given nodes and everything hanging below them
   * through their parent ids are broken, and returns those of them whose
   * parent in the layout changes (or that are in no list yet).
   */
  private rehome(seeds: readonly Entry[]): Entry[] {
    const pending = new Set<Entry>();
    const stack = [...seeds];
    while (stack.length > 0) {
      const e = stack.pop() as Entry;
      if (pending.has(e) || this.entries.get(e.id) !== e) continue;
      pending.add(e);
      for (const id of this.named.get(e.id) ?? []) {
        const kid = this.entries.get(id);
        if (kid && !pending.has(kid)) stack.push(kid);
      }
    }
    const affected = [...pending];
    const parentOf = (e: Entry) => (e.rec.parentId == null ? null : this.entries.get(e.rec.parentId));
    const known = (e: Entry) => (pending.has(e) ? undefined : e.broken);
    const decide = (e: Entry, verdict: boolean) => {
      e.broken = verdict;
      pending.delete(e);
    };
    for (const start of affected) if (pending.has(start)) decideBroken(start, parentOf, known, decide);
    const moving: Entry[] = [];
    for (const e of affected) {
      const parentId = e.rec.parentId;
      const parent = e.broken || parentId == null ? null : (this.entries.get(parentId) ?? null);
      if (parent !== e.parent || e.slot < 0) {
        moving.push(e);
      }
    }
    return moving;
  }

  private listOf(parent: Entry | null): Entry[] {
    if (!parent) return this.top;
    if (!parent.kids) parent.kids = [];
    return parent.kids;
  }

  private detach(e: Entry, grown: Entry[]): void {
    if (e.slot < 0) return;
    const list = this.listOf(e.parent);
    list.splice(e.slot, 1);
    for (let i = e.slot; i < list.length; i++) list[i].slot = i;
    if (e.parent) {
      if (list.length === 0) e.parent.kids = undefined;
      grown.push(e.parent);
    }
    e.slot = -1;
  }

  private attach(moving: readonly Entry[], grown: Entry[]): void {
    const byList = new Map<Entry | null, Entry[]>();
    for (const e of moving) {
      const parentId = e.rec.parentId;
      const parent = e.broken || parentId == null ? null : (this.entries.get(parentId) ?? null);
      e.parent = parent;
      let group = byList.get(parent);
      if (!group) byList.set(parent, (group = []));
      group.push(e);
    }
    for (const [parent, group] of byList) {
      const list = this.listOf(parent);
      if (group.length > INSERTS_BEFORE_SORT) {
        for (const e of group) list.push(e);
        list.sort(inOrder);
        for (let i = 0; i < list.length; i++) list[i].slot = i;
      } else {
        for (const e of group) {
          let lo = 0;
          let hi = list.length;
          while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (inOrder(list[mid], e) < 0) lo = mid + 1;
            else hi = mid;
          }
          list.splice(lo, 0, e);
          for (let i = lo; i < list.length; i++) list[i].slot = i;
        }
      }
      if (parent) grown.push(parent);
    }
  }

  /** Sorts again the lists in which a changed node no longer stands in order. */
  private restoreOrder(resorted: readonly Entry[], grown: Entry[]): void {
    const unsorted = new Set<Entry | null>();
    for (const e of resorted) {
      if (e.slot < 0 || unsorted.has(e.parent)) continue;
      const list = this.listOf(e.parent);
      const before = list[e.slot - 1];
      const after = list[e.slot + 1];
      if ((before && inOrder(before, e) > 0) || (after && inOrder(e, after) > 0)) unsorted.add(e.parent);
    }
    for (const parent of unsorted) {
      const list = this.listOf(parent);
      list.sort(inOrder);
      for (let i = 0; i < list.length; i++) list[i].slot = i;
      if (parent) grown.push(parent);
    }
  }
}
