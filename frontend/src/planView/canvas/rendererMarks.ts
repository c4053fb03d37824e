// Performance marks around the renderer's set-up (a WebGL context and its
// programs), a fixed cost whatever the map, so timings can tell it apart.
export const RENDERER_MARKS = { start: 'plan-canvas:renderer-start', ready: 'plan-canvas:renderer-ready' } as const;
