// The shell's save dialog, driven with real key presses: in the window every download opens it, and a
// scenario answers it as a user does. xdotool works on $DISPLAY, which the window target sets to its own.
import { execFileSync } from 'node:child_process';

const DIALOG_TITLE = '^(Save file|Salva il file)$';

/** Waits until `check` gives a value, asking again every fifth of a second; fails naming `what`. */
export async function untilValue<T>(
  check: () => Promise<T | null | undefined | false> | T | null | undefined | false,
  what: string,
  timeoutMs = 60_000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** xdotool on the display the window target uses. */
export function xdotool(...args: string[]): { ok: boolean; out: string } {
  try {
    return { ok: true, out: execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim() };
  } catch {
    return { ok: false, out: '' };
  }
}

/** The save dialog once it is shown, holding the keyboard focus; gives its window id. */
export async function saveDialog(): Promise<string> {
  if (!process.env.DISPLAY) throw new Error('the save dialog is driven on $DISPLAY: run the suite under xvfb-run');
  const id = await untilValue(() => {
    const found = xdotool('search', '--onlyvisible', '--name', DIALOG_TITLE);
    return found.ok && found.out !== '' ? found.out.split('\n')[0] : null;
  }, 'the save dialog');
  await untilValue(() => {
    xdotool('windowfocus', '--sync', id);
    return xdotool('getwindowfocus').out === id;
  }, 'the focus in the save dialog');
  return id;
}
