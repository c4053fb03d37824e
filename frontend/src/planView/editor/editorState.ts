// What the editor holds open besides the map: at most one dialog and one menu of each kind.
export type DialogKind =
  | 'connect'
  | 'closeWithProposals'
  | 'entityType'
  | 'structure'
  | 'branchColor'
  | 'branchColors'
  | 'switchStructured'
  | 'deleteNode';

export interface DialogState {
  kind: DialogKind;
  nodeId?: string;
}

export interface MenuPosition {
  x: number;
  y: number;
}

export interface NodeMenuState {
  nodeId: string;
  pos: MenuPosition;
}

export interface ConnectionMenuState {
  connId: string;
  pos: MenuPosition;
}
