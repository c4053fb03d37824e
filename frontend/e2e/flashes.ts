// A status flash shows for under three seconds, less than one step can take on a loaded machine: a scenario
// that looks for a flash while it is on show may look too late, or read the previous step's. The page keeps
// a log of every flash it shows from `keepFlashes` on, and a wait takes the next matching entry from it.
import type { AppPage } from './appPage';
import { until } from './targets';

export interface ShownFlash {
  text: string;
  kind: string | null;
}

/** What a flash must be: its whole text, a part of its text, or its kind. */
export type FlashMatch = string | { includes: string } | { startsWith: string } | { kind: string };

interface LogArg {
  take: FlashMatch | null;
}

/**
 * Runs in the page: starts the log when the page has none (a fresh page, or one reloaded since), and with
 * `take` removes and returns the first logged flash that matches, together with those logged before it.
 */
function pageLog({ take }: LogArg): ShownFlash | null {
  type Log = { seen: ShownFlash[] };
  const w = window as unknown as { __tessarindFlashLog?: Log };
  if (!w.__tessarindFlashLog) {
    const log: Log = { seen: [] };
    let last = '';
    const note = () => {
      const el = document.querySelector('[data-testid="status-flash"]');
      const entry = el ? { text: el.textContent ?? '', kind: el.getAttribute('data-flash-kind') } : null;
      const key = entry ? `${entry.kind}\u0000${entry.text}` : '';
      if (entry && key !== last) log.seen.push(entry);
      last = key;
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    note();
    w.__tessarindFlashLog = log;
  }
  if (take === null) return null;
  const log = w.__tessarindFlashLog;
  const matches = ({ text, kind }: ShownFlash) =>
    typeof take === 'string'
      ? text === take
      : 'includes' in take
        ? text.includes(take.includes)
        : 'startsWith' in take
          ? text.startsWith(take.startsWith)
          : kind === take.kind;
  const at = log.seen.findIndex(matches);
  if (at < 0) return null;
  const [found] = log.seen.splice(0, at + 1).slice(-1);
  return found;
}

/** Starts logging the page's flashes; call it once the page is open, before the steps whose flashes are read. */
export async function keepFlashes(app: AppPage): Promise<void> {
  await app.evaluate(pageLog, { take: null });
}

/** Waits until a flash matching `match` has shown since the last one taken, takes it and gives it. */
export async function flashShown(app: AppPage, match: FlashMatch, timeoutMs?: number): Promise<ShownFlash> {
  let found: ShownFlash | null = null;
  await until(
    async () => (found = await app.evaluate(pageLog, { take: match })) !== null,
    `${app.target}: the flash ${JSON.stringify(match)}`,
    timeoutMs,
  );
  return found!;
}

/** The flashes shown since the last one taken, left in the log. */
export async function flashesLeft(app: AppPage): Promise<ShownFlash[]> {
  return app.evaluate(() => (window as unknown as { __tessarindFlashLog?: { seen: ShownFlash[] } }).__tessarindFlashLog?.seen ?? []);
}
