// One scenario, two targets: the built page in Chromium ("chromium", see harness.ts) and the page inside
// the shell's own WebKitGTK window driven through WebDriver ("window", see windowTarget.ts). A scenario
// talks only to the AppPage adapter, so the same code runs on both:
//
//   describeOnTargets('maps page', (target) => {
//     beforeAll(() => target.start());
//     afterAll(() => target.stop());
//     it('creates a map', async () => {
//       const app = await target.open({ locale: 'en-US' });
//       await app.click(tid('nav-maps'));
//       await app.fill(tid('new-map-title'), 'Porto');
//       await app.press(tid('new-map-title'), 'Enter');
//       await app.waitFor(tid('map-editor'));
//     });
//     itExcept(target, 'window', 'holds requests back: needs request interception')('...', async () => { ... });
//   });
//
// TESSARIND_E2E_TARGETS picks the targets (comma-separated; default "chromium,window").
import { describe, it } from 'vitest';
import { TARGET_NAMES, type Target, type TargetName } from './appPage';
import { chromiumTarget } from './chromiumTarget';
import { windowTarget } from './windowTarget';

export { tid, type AppPage, type Target, type TargetName } from './appPage';

export function selectedTargets(env = process.env.TESSARIND_E2E_TARGETS): TargetName[] {
  if (env === undefined || env.trim() === '') return [...TARGET_NAMES];
  const wanted = env.split(',').map((t) => t.trim()).filter((t) => t !== '');
  for (const t of wanted) {
    if (!TARGET_NAMES.includes(t as TargetName)) throw new Error(`unknown end-to-end target "${t}" (known: ${TARGET_NAMES.join(', ')})`);
  }
  return TARGET_NAMES.filter((t) => wanted.includes(t));
}

function makeTarget(name: TargetName, label: string): Target {
  return name === 'window' ? windowTarget(label) : chromiumTarget();
}

/** Declares the block once per selected target, named "<name> [<target>]". */
export function describeOnTargets(name: string, body: (target: Target) => void): void {
  for (const t of selectedTargets()) {
    describe(`${name} [${t}]`, () => body(makeTarget(t, name)));
  }
}

/** `it` everywhere but on `except`, where the test is reported skipped with the reason in its name. */
export function itExcept(target: Target, except: TargetName, reason: string) {
  return (name: string, fn: () => Promise<void>) => {
    if (target.name === except) it.skip(`${name} (not in the ${except}: ${reason})`, fn);
    else it(name, fn);
  };
}

/** Waits until `check` holds, asking again every tenth of a second; fails naming `what` after `timeoutMs`. */
export async function until(check: () => Promise<boolean>, what: string, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
