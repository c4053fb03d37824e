// Shapes of an assistant plan: the proposal events it comes from, the
// validated operations, why an operation is left out or skipped, what an
// application records and what undoes it.
import type { ConnectionRecord, MapRecord, NodeContent, NodeRecord } from '@common/records';
import type { RecreateNodeAction } from './undoTypes';

/** One `proposal` event of the assistant's stream, kept exactly as received. */
export interface ProposalEvent {
  type?: string;
  proposalType?: unknown;
  step?: unknown;
  note?: unknown;
  [field: string]: unknown;
}

export interface ExistingNodeRef {
  nodeId: string;
  ref?: string;
  title?: string;
}

/** A node that the same plan creates, named by its alias ("@" and digits). */
export interface AliasNodeRef {
  alias: string;
  title?: string;
}

export type NodeRef = ExistingNodeRef | AliasNodeRef;

export function isAliasRef(ref: NodeRef): ref is AliasNodeRef {
  return 'alias' in ref;
}

export type PlanOperationKind = 'node' | 'move' | 'rename' | 'delete' | 'link' | 'content';
export type ContentMode = 'replace' | 'append';
/** What an undo of a deletion cannot bring back. */
export type DeletionLossItem = 'citations' | 'media' | 'linkWeight' | 'linkProvenance';

interface OperationBase {
  id: string;
  step: number;
  note: string;
  destructive: boolean;
}

export interface NodeOperation extends OperationBase {
  kind: 'node';
  alias: string;
  title: string;
  parent: NodeRef;
  draftMarkdown?: string;
}

export interface MoveOperation extends OperationBase {
  kind: 'move';
  node: ExistingNodeRef;
  newParent: NodeRef;
}

export interface RenameOperation extends OperationBase {
  kind: 'rename';
  node: ExistingNodeRef;
  newTitle: string;
}

export interface DeleteOperation extends OperationBase {
  kind: 'delete';
  node: ExistingNodeRef;
  loss: DeletionLossItem[];
}

export interface LinkOperation extends OperationBase {
  kind: 'link';
  from: NodeRef;
  to: NodeRef;
}

export interface ContentOperation extends OperationBase {
  kind: 'content';
  node: ExistingNodeRef;
  mode: ContentMode;
  markdown: string;
}

export type PlanOperation =
  | NodeOperation
  | MoveOperation
  | RenameOperation
  | DeleteOperation
  | LinkOperation
  | ContentOperation;

export type ExclusionReason = 'invalid' | 'notPlanOperation';

export interface PlanExclusion {
  index: number;
  event: ProposalEvent;
  reason: ExclusionReason;
}

export interface PlanResolveContext {
  map: MapRecord | null;
  nodes: Readonly<Record<string, NodeRecord>>;
  connections: Readonly<Record<string, ConnectionRecord>>;
  /** Remembered id → current id; identity when absent. */
  resolve?: (id: string) => string;
  confirmedIds?: ReadonlySet<string>;
}

export type SkipReason =
  | 'unconfirmed'
  | 'unconfirmedContent'
  | 'missingDependency'
  | 'nodeMissing'
  | 'nodeDeleted'
  | 'alreadyPresent'
  | 'noChange'
  | 'cycle'
  | 'root'
  | 'selfLink'
  | 'noMap'
  | 'busy';

export interface SkippedOperation {
  operation: PlanOperation;
  reason: SkipReason;
  detail?: string;
}

export interface PlanResolution {
  operations: PlanOperation[];
  skipped: SkippedOperation[];
}

export type AppliedOperation =
  | { kind: 'node'; operation: NodeOperation; nodeId: string }
  | {
      kind: 'move';
      operation: MoveOperation;
      nodeId: string;
      previous: { parentId: string | null; siblingIndex: number | null };
    }
  | { kind: 'rename'; operation: RenameOperation; nodeId: string; previousTitle: string }
  | { kind: 'link'; operation: LinkOperation; connectionId: string }
  | { kind: 'content'; operation: ContentOperation; nodeId: string; previous: NodeContent }
  | {
      kind: 'delete';
      operation: DeleteOperation;
      node: NodeRecord;
      orphanedChildren: { id: string; siblingIndex: number | null }[];
      connections: ConnectionRecord[];
    };

export type UndoAction =
  | RecreateNodeAction
  | { kind: 'removeConnection'; connectionId: string; from: string; to: string }
  | { kind: 'restoreTitle'; nodeId: string; title: string; nodeTitle: string }
  | { kind: 'restoreParent'; nodeId: string; parentId: string | null; siblingIndex: number | null; nodeTitle: string }
  | { kind: 'removeNode'; nodeId: string; nodeTitle: string }
  | { kind: 'restoreContent'; nodeId: string; contentJson: NodeContent; nodeTitle: string };

export type UndoActionKind = UndoAction['kind'];

export interface PlanApplyFailure {
  operation: PlanOperation;
  message: string;
  /** The rollback brought every applied change back. */
  restored: boolean;
}

export interface PlanApplyResult {
  applied: PlanOperation[];
  skipped: SkippedOperation[];
  failure: PlanApplyFailure | null;
}

export interface PlanApplyOptions {
  confirmedIds?: Iterable<string>;
}
