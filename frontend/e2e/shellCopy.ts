// A copy of the built shell for the window target whose speech recogniser is another program (the stand-in):
// the shell takes the recogniser from the resources beside its own executable, so the copy is an executable
// with resources of its own, which are the build's except for the recogniser.
import { copyFileSync, linkSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { SHELL } from './windowTarget';

export interface ShellCopy {
  /** The copy's executable, for the window target's `shell` option. */
  path: string;
  remove(): void;
}

export function shellWithRecogniser(recogniser: string): ShellCopy {
  const built = dirname(SHELL);
  // Beside the build, so that the executable can be a hard link (the shell finds its resources from the
  // executable's real path, which a symbolic link would lead back to the build).
  const dir = mkdtempSync(join(built, 'e2e-shell-'));
  const path = join(dir, 'tessarind');
  try {
    linkSync(SHELL, path);
  } catch {
    copyFileSync(SHELL, path);
  }
  // The program the shell starts from beside itself: the build's copy of the engine's runtime.
  symlinkSync(join(built, 'node'), join(dir, 'node'));
  const resources = join(dir, 'resources');
  mkdirSync(join(resources, 'whisper'), { recursive: true });
  for (const entry of readdirSync(join(built, 'resources'))) {
    if (entry !== 'whisper') symlinkSync(join(built, 'resources', entry), join(resources, entry));
  }
  symlinkSync(recogniser, join(resources, 'whisper', 'whisper-cli'));
  return { path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
