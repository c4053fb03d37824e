// The one gesture under way on the canvas, shared by the renderer (which
// draws the drag line, drop ring and handle from it) and the pointer handling.

export interface NodePress {
  nodeId: string;
  startClientX: number;
  startClientY: number;
  startWorldX: number;
  startWorldY: number;
  active: boolean;
}

export interface ConnectionDrag {
  sourceId: string;
  worldX: number;
  worldY: number;
}

export interface Pan {
  startClientX: number;
  startClientY: number;
  startVpX: number;
  startVpY: number;
  moved: boolean;
}

export interface GestureState {
  press: NodePress | null;
  connect: ConnectionDrag | null;
  pan: Pan | null;
  dropTarget: string | null;
  /** The node a secondary-button press went down on; its release there opens the node menu. */
  menuPress: string | null;
  nodeReleased: boolean;
  lastRelease: { nodeId: string; time: number };
  titleEditTime: number;
  /** Primary presses on the surface so far: tells which click of a double-click cleared what. */
  pressCount: number;
  /** The selection a background click cleared, and which press that was. */
  clearedSelection: { ids: string[]; press: number } | null;
}

export function idleGesture(): GestureState {
  return {
    press: null,
    connect: null,
    pan: null,
    dropTarget: null,
    menuPress: null,
    nodeReleased: false,
    lastRelease: { nodeId: '', time: 0 },
    titleEditTime: -Infinity,
    pressCount: 0,
    clearedSelection: null,
  };
}
