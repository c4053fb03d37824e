// The plan preview's seams as the plan canvas uses them: the store through
// which a plan is published, the model the canvas reads, and the overlay
// whose two layers sit below and above the nodes. Until plans are previewed
// the model is always null and the overlay draws nothing.
import { Container } from 'pixi.js';
import { create } from 'zustand';
import type { CanvasPalette } from '../planView/canvas/palette';

export interface PreviewBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PlanPreviewMark {
  node: string;
  box: PreviewBox;
  kinds: string[];
  primary: string;
  struck: boolean;
}

export interface PlanPreviewModel {
  ghosts: { opId: string; alias: string; title: string; parent: string; box: PreviewBox }[];
  marks: PlanPreviewMark[];
  involved: string[];
  frame: { key: string; box: PreviewBox }[];
  layout: { id: string; parentId: string | null; x: number; y: number }[] | null;
}

interface PlanPreviewState {
  plan: unknown;
  focusOpId: string | null;
  setPlan(plan: unknown): void;
  setFocusOpId(id: string | null): void;
}

export const planPreviewStore = create<PlanPreviewState>()((set) => ({
  plan: null,
  focusOpId: null,
  setPlan: (plan) => set(plan == null ? { plan: null, focusOpId: null } : { plan }),
  setFocusOpId: (id) => set({ focusOpId: id }),
}));

/** The preview model of the published plan over the open map; none while no plan can be previewed. */
export function currentPlanPreview(): PlanPreviewModel | null {
  return null;
}

/** Calls `listener` whenever the preview's inputs change; returns the unsubscribe function. */
export function subscribePlanPreview(listener: () => void): () => void {
  return planPreviewStore.subscribe((s, prev) => {
    if (s.plan !== prev.plan || s.focusOpId !== prev.focusOpId) listener();
  });
}

export class PlanPreviewOverlay {
  readonly under = new Container();
  readonly over = new Container();

  constructor() {
    this.under.eventMode = 'none';
    this.over.eventMode = 'none';
  }

  draw(_model: PlanPreviewModel | null, _palette: CanvasPalette, _linkLabel: string): void {}

  hitGhost(_x: number, _y: number): boolean {
    return false;
  }

  destroy(): void {
    this.under.destroy({ children: true });
    this.over.destroy({ children: true });
  }
}
