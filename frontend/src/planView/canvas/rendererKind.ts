// Whether WebGL runs on a software rasteriser (SwiftShader, llvmpipe and kin),
// asked once of a throw-away context. There every covered pixel costs CPU time
// and multisampling multiplies it about four times over, so the canvas draws
// without it; on a real GPU the smoothing is nearly free and stays.

const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|softpipe|lavapipe|software|basic render/i;

/** Whether a WebGL renderer string names a software rasteriser. */
export function isSoftwareRenderer(renderer: string): boolean {
  return SOFTWARE_RENDERERS.test(renderer);
}

let cached: boolean | undefined;

/**
 * What the desktop shell knows of its web view's drawing: true when there is no GPU to draw with. The
 * web view hides its renderer's name from the page, so the page's own probe cannot tell there.
 */
export function shellSaysSoftware(scope: { __TESSARIND_SOFTWARE_GL__?: unknown }): boolean {
  return scope.__TESSARIND_SOFTWARE_GL__ === true;
}

/** Whether the page's WebGL is software-rendered; false when it cannot tell. */
export function softwareWebGL(): boolean {
  if (cached === undefined) cached = shellSaysSoftware(window as { __TESSARIND_SOFTWARE_GL__?: unknown }) || probe();
  return cached;
}

function probe(): boolean {
  try {
    const canvas = document.createElement('canvas');
    const gl = (canvas.getContext('webgl2') ?? canvas.getContext('webgl')) as WebGLRenderingContext | null;
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return isSoftwareRenderer(name);
  } catch {
    return false;
  }
}
