// Small node fixtures for the cosmos tests: creation times follow the order of declaration.
import type { CosmosNode } from './model';

let clock = 0;

export function node(id: string, type: string, parentId: string | null = null, extra: Partial<CosmosNode> = {}): CosmosNode {
  clock += 1;
  return {
    id,
    type,
    title: `T ${id}`,
    parentId,
    createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, clock)).toISOString(),
    contentJson: {},
    ...extra,
  };
}

export function notes(...list: unknown[]): Partial<CosmosNode> {
  return { contentJson: { notes: list as string[] } };
}
