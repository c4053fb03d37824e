// Shapes of the map store: its state, its actions and the routines that the
// editing actions and the application of assistant plans use behind the
// views' backs.
import type {
  ConnectionRecord,
  LayoutMode,
  MapRecord,
  MapSummary,
  NodeContent,
  NodeRecord,
  StructureClass,
} from '@common/records';
import type { PlanApplyOptions, PlanApplyResult, PlanOperation, PlanResolveContext } from './planTypes';
import type { Point } from './layout';
import type { RecreationContext, UndoEntry } from './undoTypes';

export type EditingSource = 'canvas' | 'outliner';
export type EditorView = 'plan' | 'cosmo' | 'document';
export type FlashKind = 'info' | 'error';

export interface Viewport {
  x: number;
  y: number;
  scale: number;
}

export interface Flash {
  message: string;
  kind: FlashKind;
  /** Time in milliseconds. */
  at: number;
}

/** A question (and optional note or first-draft request) handed to the assistant panel. */
export interface AssistantPreseed {
  question: string;
  note?: string;
  draft?: boolean;
}

export interface CreateNodeOptions {
  parentId?: string | null;
  title?: string;
  type?: string;
  contentJson?: NodeContent;
  positionX?: number;
  positionY?: number;
  startEditing?: boolean;
}

/** What the operations of an assistant plan are resolved against; the store always supplies `resolve`. */
export interface MapResolveContext extends PlanResolveContext {
  nodes: Record<string, NodeRecord>;
  connections: Record<string, ConnectionRecord>;
  resolve: (id: string) => string;
  confirmedIds?: Set<string>;
}

/** Signature of the application of an assistant plan, supplied by the assistant. */
export type PlanApplier = (operations: PlanOperation[], options?: PlanApplyOptions) => Promise<PlanApplyResult>;

export interface MapData {
  maps: MapSummary[];
  mapsLoading: boolean;
  mapsError: string | null;
  map: MapRecord | null;
  nodes: Record<string, NodeRecord>;
  connections: Record<string, ConnectionRecord>;
  loadingMap: boolean;
  mapError: string | null;
  selectedIds: string[];
  editingNodeId: string | null;
  editingSource: EditingSource | null;
  focusNodeId: string | null;
  searchQuery: string;
  searchMatchIds: string[];
  activeSearchIdx: number;
  undoStack: UndoEntry[];
  redoStack: UndoEntry[];
  canUndo: boolean;
  canRedo: boolean;
  planApplying: boolean;
  dragStart: Record<string, Point>;
  viewport: Viewport;
  flash: Flash | null;
  assistantPreseed: AssistantPreseed | null;
  assistantOpenTick: number;
  assistantPendingProposals: number;
  cosmoSummary: string | null;
  view: EditorView;
  docFocusNodeId: string | null;
  mediaFocusId: string | null;
  mediaOpenTick: number;
}

export interface EditingActions {
  createNode(options?: CreateNodeOptions): Promise<NodeRecord | null>;
  renameNode(nodeId: string, title: string): Promise<void>;
  setEntityType(nodeId: string, entityType: string | null): Promise<void>;
  /** Resolves to whether the content is stored (true also when nothing had changed). */
  saveNodeContent(nodeId: string, markdown: string, notes: readonly string[]): Promise<boolean>;
  deleteNode(nodeId: string): Promise<void>;
  moveNode(nodeId: string, parentId: string | null, position?: { positionX: number; positionY: number }): Promise<boolean>;
  detachNode(nodeId: string): Promise<boolean>;
  reorderSection(nodeId: string, siblingId: string, where: 'before' | 'after'): Promise<void>;
  addSiblingBefore(nodeId: string): Promise<void>;
  wrapInParent(nodeId: string): Promise<void>;
  swapSibling(nodeId: string, step: -1 | 1): Promise<void>;
  toggleCollapsed(nodeId: string): Promise<void>;
  collapseToLevel(level: number): Promise<void>;
  setStructureClass(nodeId: string, structureClass: StructureClass | null): Promise<void>;
  setBranchColor(nodeId: string, color: string | null): Promise<void>;
  setLayoutMode(mode: LayoutMode): Promise<void>;
  applyTidyLayout(): Promise<void>;
  createConnection(sourceId: string, targetId: string, qualifier?: string | null): Promise<void>;
  deleteConnection(connectionId: string): Promise<void>;
  createDiscoveryNode(memberIds: readonly string[], score?: number | null): Promise<void>;
}

export interface MapActions extends EditingActions {
  refreshMaps(): Promise<void>;
  createMap(title: string): Promise<MapRecord | null>;
  deleteMap(mapId: string): Promise<boolean>;
  openMap(mapId: string): Promise<void>;
  closeMap(): void;
  select(nodeId: string | null, options?: { additive?: boolean }): void;
  setEditingNode(nodeId: string | null, source?: EditingSource): void;
  setFocusNode(nodeId: string | null): void;
  setSearchQuery(text: string): void;
  stepSearch(step: number): void;
  notify(message: string, kind?: FlashKind): void;
  setViewport(viewport: Viewport): void;
  setView(view: EditorView): void;
  openAssistant(preseed?: AssistantPreseed | null): void;
  consumeAssistantPreseed(): void;
  setAssistantPendingProposals(count: number): void;
  openDocumentAt(nodeId: string): void;
  consumeDocFocus(): void;
  openMediaDetail(mediaId: string): void;
  consumeMediaFocus(): void;
  setCosmoSummary(text: string | null): void;
  undo(): Promise<void>;
  redo(): Promise<void>;
  beginDrag(nodeIds: readonly string[]): void;
  dragBy(nodeId: string, dx: number, dy: number): void;
  endDrag(): void;
  /** Applies an assistant plan; supplied through `registerPlanApplier`. */
  applyPlan(operations: PlanOperation[], options?: PlanApplyOptions): Promise<PlanApplyResult>;
  planResolveContext(confirmedIds?: Iterable<string>): MapResolveContext;
}

export type MapState = MapData & MapActions;

export type SetState = (partial: Partial<MapState> | ((s: MapState) => Partial<MapState>)) => void;
export type GetState = () => MapState;

/** Store routines used by the editing actions and the application of assistant plans (not offered to views). */
export interface StoreRoutines {
  get: GetState;
  set: SetState;
  /** Puts an engine node reply into `nodes`; a reply for a map that is no longer open is dropped. */
  putNode(node: NodeRecord): void;
  putConnection(connection: ConnectionRecord): void;
  /**
   * Removes a node as the engine does: children lose their parent, its connections go. It also leaves the
   * selection and editing, even when a reload already took it out of `nodes`.
   */
  removeNodeLocal(nodeId: string): void;
  removeConnectionLocal(connectionId: string): void;
  reloadNodes(): Promise<void>;
  pushUndo(entry: UndoEntry): void;
  notify(message: string, kind?: FlashKind): void;
  /** Shows an engine failure as an error flash. */
  flashError(error: unknown): void;
  isOpen(mapId: string): boolean;
  /** The current id of a remembered node when it is in `nodes`, else null. */
  presentNode(id: string): string | null;
  /** Sets node positions in one update and queues them for saving. */
  setPositions(points: Map<string, Point>): void;
  /**
   * Takes a node's position out of the waiting saves while an action may
   * delete the node; the function returned puts it back when the node is
   * still there.
   */
  holdPositionSave(nodeId: string): () => void;
  /** Lays a structured map out again (nothing in a spatial one), leaving the excluded nodes where they are. */
  relayoutStructured(excludedIds?: ReadonlySet<string>): void;
  /** Builds the undo entry of a change of positions. */
  positionEntry(label: string, before: Map<string, Point>, after: Map<string, Point>): UndoEntry;
  recreationContext(mapId: string): RecreationContext;
  setPlanApplying(on: boolean): void;
}
