import { describe, expect, it } from 'vitest';
import { isSoftwareRenderer, shellSaysSoftware } from './rendererKind';

describe('isSoftwareRenderer', () => {
  it.each([
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Mesa/X.org, llvmpipe (LLVM 19.1.7, 256 bits)', true],
    ['Software Rasterizer', true],
    ['ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)', false],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 17.0.6, DRM 3.54)', false],
    ['WebKit WebGL', false],
  ])('%s → %s', (name, software) => {
    expect(isSoftwareRenderer(name)).toBe(software);
  });
});

describe('shellSaysSoftware', () => {
  it.each([
    [{ __TESSARIND_SOFTWARE_GL__: true }, true],
    [{ __TESSARIND_SOFTWARE_GL__: false }, false],
    [{ __TESSARIND_SOFTWARE_GL__: 'true' }, false],
    [{}, false],
  ])('%o → %s', (scope, software) => {
    expect(shellSaysSoftware(scope)).toBe(software);
  });
});
