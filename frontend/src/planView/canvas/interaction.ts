// Pointer and wheel behaviour of the plan canvas: select, drag and re-parent,
// connect from the handle, pan, title edit, create, zoom and the node menu.
import { nodeBoxSize } from '../../map/layout';
import { useMapStore } from '../../map/mapStore';
import type { PlanScene } from './planScene';
import { inConnectZone } from '../../drawing/spriteLook';
import { wheelFactor, zoomAbout } from '../../drawing/view';

export const DRAG_THRESHOLD = 5;
export const TITLE_EDIT_WINDOW = 300;
export const REPARENT_DROP_RADIUS = 80;
export const CONNECT_DROP_RADIUS = 80;
export const CREATE_GUARD_DISTANCE = 60;
export const CREATE_GUARD_MS = 200;
export const REPARENT_GAP_X = 60;
export const REPARENT_GAP_Y = 110;

const movedBeyond = (dx: number, dy: number) => Math.hypot(dx, dy) > DRAG_THRESHOLD;

function setCursor(scene: PlanScene, cursor: 'grab' | 'grabbing'): void {
  const surface = scene.surface;
  if (surface) surface.style.cursor = cursor;
}

/** A press on a drawn node: a connection from its handle zone when selected, else a node press. */
function pressNode(scene: PlanScene, nodeId: string, e: PointerEvent): void {
  const w = scene.worldPoint(e.clientX, e.clientY);
  if (!w) return;
  const store = useMapStore.getState();
  const node = store.nodes[nodeId];
  if (!node) return;
  if (store.selectedIds.includes(nodeId)) {
    const { w: boxWidth } = nodeBoxSize(node.type, node.title);
    if (inConnectZone(w.x, w.y, node.positionX, node.positionY, boxWidth)) {
      scene.gesture.connect = { sourceId: nodeId, worldX: w.x, worldY: w.y };
      return;
    }
  }
  scene.gesture.press = {
    nodeId,
    startClientX: e.clientX,
    startClientY: e.clientY,
    startWorldX: w.x,
    startWorldY: w.y,
    active: false,
  };
}

/** A release over a drawn node that ends no drag: select it, or open its title editor on a quick second release. */
function releaseOnNode(scene: PlanScene, nodeId: string, e: PointerEvent): void {
  const g = scene.gesture;
  if (g.press?.active) return;
  g.nodeReleased = true;
  const now = performance.now();
  const store = useMapStore.getState();
  if (!store.nodes[nodeId]) return;
  if (g.lastRelease.nodeId === nodeId && now - g.lastRelease.time < TITLE_EDIT_WINDOW) {
    g.lastRelease = { nodeId: '', time: 0 };
    g.titleEditTime = now;
    store.setEditingNode(nodeId, 'canvas');
    return;
  }
  g.lastRelease = { nodeId, time: now };
  store.select(nodeId, { additive: e.ctrlKey || e.metaKey || e.shiftKey });
}

function openNodeMenu(scene: PlanScene, nodeId: string, e: PointerEvent): void {
  if (!useMapStore.getState().nodes[nodeId]) return;
  useMapStore.getState().select(nodeId);
  scene.callbacks().onNodeContextMenu(nodeId, e.clientX, e.clientY);
}

function connectFromZone(scene: PlanScene, clientX: number, clientY: number) {
  const w = scene.worldPoint(clientX, clientY);
  if (!w) return null;
  const { nodes, selectedIds } = useMapStore.getState();
  for (let i = selectedIds.length - 1; i >= 0; i--) {
    const node = nodes[selectedIds[i]];
    if (!node) continue;
    const { w: boxWidth } = nodeBoxSize(node.type, node.title);
    if (inConnectZone(w.x, w.y, node.positionX, node.positionY, boxWidth)) {
      return { sourceId: node.id, worldX: w.x, worldY: w.y };
    }
  }
  return null;
}

/** Installs the surface listeners; returns their removal. */
export function installInteraction(scene: PlanScene): () => void {
  const surface = scene.surface;
  if (!surface) return () => undefined;

  const onDown = (e: PointerEvent) => {
    const g = scene.gesture;
    const hit = scene.spriteAt(e.clientX, e.clientY);
    g.menuPress = e.button === 2 ? hit : null;
    if (e.button !== 0) return;
    g.nodeReleased = false;
    g.pressCount++;
    if (hit) pressNode(scene, hit, e);
    // The handle lies mostly beyond the sprite's reach, so the zone is also checked here.
    if (!g.press && !g.connect) g.connect = connectFromZone(scene, e.clientX, e.clientY);
    if (!g.press && !g.connect) {
      g.pan = { startClientX: e.clientX, startClientY: e.clientY, startVpX: scene.view.x, startVpY: scene.view.y, moved: false };
    }
  };

  const onMove = (e: PointerEvent) => {
    const g = scene.gesture;
    const store = useMapStore.getState();
    if (!g.connect && !g.press && !g.pan) {
      const surfaceNow = scene.surface;
      if (surfaceNow) surfaceNow.style.cursor = scene.spriteAt(e.clientX, e.clientY) ? 'pointer' : 'grab';
    } else if (g.connect) {
      const w = scene.worldPoint(e.clientX, e.clientY);
      if (!w) return;
      g.connect = { ...g.connect, worldX: w.x, worldY: w.y };
      scene.requestFrame();
    } else if (g.press) {
      const press = g.press;
      const w = scene.worldPoint(e.clientX, e.clientY);
      if (!w) return;
      if (!press.active && movedBeyond(e.clientX - press.startClientX, e.clientY - press.startClientY)) {
        press.active = true;
        setCursor(scene, 'grabbing');
        g.lastRelease = { nodeId: '', time: 0 };
        const many = store.selectedIds.includes(press.nodeId) && store.selectedIds.length > 1;
        store.beginDrag(many ? store.selectedIds : [press.nodeId]);
      }
      if (!press.active) return;
      store.dragBy(press.nodeId, w.x - press.startWorldX, w.y - press.startWorldY);
      const after = useMapStore.getState();
      const pressed = after.nodes[press.nodeId];
      // Only the map's own root never goes under another node; one standing free does.
      const target =
        pressed && pressed.id !== after.map?.rootNodeId
          ? scene.index.nodeAt(w.x, w.y, REPARENT_DROP_RADIUS, new Set(Object.keys(after.dragStart)))
          : null;
      if (target !== g.dropTarget) {
        g.dropTarget = target;
        scene.requestFrame();
      }
    } else if (g.pan) {
      const pan = g.pan;
      const dx = e.clientX - pan.startClientX;
      const dy = e.clientY - pan.startClientY;
      if (!pan.moved && movedBeyond(dx, dy)) {
        pan.moved = true;
        setCursor(scene, 'grabbing');
      }
      if (!pan.moved) return;
      scene.applyView({ x: pan.startVpX + dx, y: pan.startVpY + dy, scale: scene.view.scale });
    }
  };

  const onUp = (e: PointerEvent) => {
    const g = scene.gesture;
    // A release over a node reaches that node whichever gesture it ends, as a pointer-up on it would.
    const hit = e.target === scene.surface ? scene.spriteAt(e.clientX, e.clientY) : null;
    if (e.button === 2) {
      const pressed = g.menuPress;
      g.menuPress = null;
      if (hit && hit === pressed) openNodeMenu(scene, hit, e);
      return;
    }
    if (e.button === 0 && hit) releaseOnNode(scene, hit, e);
    const store = useMapStore.getState();
    // Released over something else (the outliner, a panel, outside the window's page): the pointer was not
    // followed there, so the last target drawn is not where the user let go. Neither link nor drop.
    const onSurface = releasedOnSurface(scene, e);
    if (g.connect) {
      const drag = g.connect;
      const w = scene.worldPoint(e.clientX, e.clientY);
      g.connect = null;
      setCursor(scene, 'grab');
      scene.requestFrame();
      const target = w && onSurface ? scene.index.nodeAt(w.x, w.y, CONNECT_DROP_RADIUS, new Set([drag.sourceId])) : null;
      if (target) void store.createConnection(drag.sourceId, target, 'relates');
      return;
    }
    if (g.press) {
      const { active, nodeId } = g.press;
      const dropTarget = g.dropTarget;
      g.press = null;
      g.dropTarget = null;
      setCursor(scene, 'grab');
      if (active) store.endDrag();
      const now = useMapStore.getState();
      const pressed = now.nodes[nodeId];
      const target = dropTarget && onSurface ? now.nodes[dropTarget] : undefined;
      if (pressed && target) void now.moveNode(nodeId, target.id, reparentPlace(now.nodes, pressed, target));
      scene.requestFrame();
      return;
    }
    if (g.pan) {
      const pan = g.pan;
      g.pan = null;
      scene.publishView();
      setCursor(scene, 'grab');
      if (pan.moved || g.nodeReleased || e.target !== scene.surface) return;
      const w = scene.worldPoint(e.clientX, e.clientY);
      const hit = w ? scene.index.connectionAt(w.x, w.y) : null;
      if (hit) scene.callbacks().onConnectionClick(hit, e.clientX, e.clientY);
      else {
        if (store.selectedIds.length > 0) g.clearedSelection = { ids: [...store.selectedIds], press: g.pressCount };
        store.select(null);
      }
    }
  };

  const onDoubleClick = (e: MouseEvent) => {
    const g = scene.gesture;
    if (performance.now() - g.titleEditTime < CREATE_GUARD_MS) return;
    const w = scene.worldPoint(e.clientX, e.clientY);
    if (!w) return;
    if (scene.index.nodeAt(w.x, w.y, CREATE_GUARD_DISTANCE) || scene.overlay?.hitGhost(w.x, w.y)) return;
    // The first click of this double-click cleared the selection: the new node is made for what was
    // selected before it, as a child of the primary.
    const cleared = g.clearedSelection;
    g.clearedSelection = null;
    const store = useMapStore.getState();
    if (cleared && cleared.press === g.pressCount - 1 && store.selectedIds.length === 0) {
      const primary = cleared.ids.at(-1);
      if (primary !== undefined && store.nodes[primary]) store.select(primary);
    }
    scene.callbacks().onCreateNodeAt(w.x, w.y);
  };

  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    const surfaceNow = scene.surface;
    if (!surfaceNow) return;
    const r = surfaceNow.getBoundingClientRect();
    scene.applyView(zoomAbout(scene.view, wheelFactor(e.deltaY), e.clientX - r.left, e.clientY - r.top));
  };

  const onContextMenu = (e: Event) => e.preventDefault();

  surface.addEventListener('pointerdown', onDown);
  surface.addEventListener('pointermove', onMove);
  // On the window: a gesture released outside the surface ends there too.
  window.addEventListener('pointerup', onUp);
  surface.addEventListener('dblclick', onDoubleClick);
  surface.addEventListener('wheel', onWheel, { passive: false });
  surface.addEventListener('contextmenu', onContextMenu);
  return () => {
    surface.removeEventListener('pointerdown', onDown);
    surface.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    surface.removeEventListener('dblclick', onDoubleClick);
    surface.removeEventListener('wheel', onWheel);
    surface.removeEventListener('contextmenu', onContextMenu);
  };
}

/** Whether a release happened over the drawing surface itself, not over whatever lies beyond or above it. */
function releasedOnSurface(scene: PlanScene, e: PointerEvent): boolean {
  const surface = scene.surface;
  if (!surface || e.target !== surface) return false;
  const r = surface.getBoundingClientRect();
  return e.clientX >= r.left && e.clientX < r.right && e.clientY >= r.top && e.clientY < r.bottom;
}

type PlacedNode = { id: string; type: string; title: string; parentId: string | null; positionX: number; positionY: number };

/** Where a re-parented node goes: right of its new parent, 110 below the parent's lowest child. */
export function reparentPlace(
  nodes: Record<string, PlacedNode>,
  pressed: PlacedNode,
  target: PlacedNode,
): { positionX: number; positionY: number } {
  const tw = nodeBoxSize(target.type, target.title).w;
  const pw = nodeBoxSize(pressed.type, pressed.title).w;
  let lowest: number | null = null;
  for (const id in nodes) {
    const n = nodes[id];
    if (n.parentId === target.id && (lowest === null || n.positionY > lowest)) lowest = n.positionY;
  }
  return {
    positionX: Math.round(target.positionX + tw / 2 + pw / 2 + REPARENT_GAP_X),
    positionY: Math.round(lowest === null ? target.positionY : lowest + REPARENT_GAP_Y),
  };
}
