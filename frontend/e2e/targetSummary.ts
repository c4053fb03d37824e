// Run summary for the browser suites: scenario time per target (a scenario written for both targets runs
// as "<name> [chromium]" and "<name> [window]"; the others are Chromium's), and every scenario that passed
// only when run again with what failed its earlier tries, so that a retry covering a timing fault does not
// go unnoticed and can be traced from the run's log alone.
import type { Reporter, TestModule } from 'vitest/node';

interface ScenarioOutcome {
  fullName: string;
  durationMs: number;
  retries: number;
  state: string;
  /** What failed the scenario's tries: for a scenario passed on a retry, its earlier tries'. */
  errors: readonly string[];
}

function targetOf(fullName: string): 'chromium' | 'window' {
  return /\[window\]/.test(fullName) ? 'window' : 'chromium';
}

function summaryLines(outcomes: readonly ScenarioOutcome[]): string[] {
  const totals = new Map<string, { ms: number; count: number }>();
  for (const o of outcomes) {
    if (o.state === 'skipped') continue;
    const target = targetOf(o.fullName);
    const total = totals.get(target) ?? { ms: 0, count: 0 };
    total.ms += o.durationMs;
    total.count += 1;
    totals.set(target, total);
  }
  const lines = [...totals.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([target, { ms, count }]) => `e2e ${target}: ${count} scenarios, ${(ms / 1000).toFixed(1)} s of scenario time`);
  const retried = outcomes.filter((o) => o.retries > 0);
  if (retried.length === 0) lines.push('e2e retries: none');
  for (const o of retried) {
    lines.push(`e2e retried (${o.retries}x, ${o.state}): ${o.fullName}`);
    for (const error of o.errors) lines.push(`  ${error}`);
  }
  return lines;
}

/** An error's message and the line of the scenario it came from, enough to tell one failure from another. */
function firstLines(error: { message?: string; stack?: string }): string {
  const message = (error.message ?? String(error)).split('\n').slice(0, 3).join(' | ');
  const at = (error.stack ?? '').split('\n').find((line) => /e2e\.ts:\d+/.test(line));
  return at ? `${message} (${at.trim()})` : message;
}

export default class TargetSummary implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const outcomes: ScenarioOutcome[] = [];
    for (const module of modules) {
      for (const test of module.children.allTests()) {
        const diagnostic = test.diagnostic();
        outcomes.push({
          fullName: test.fullName,
          durationMs: diagnostic?.duration ?? 0,
          retries: diagnostic?.retryCount ?? 0,
          state: test.result().state,
          errors: (test.result().errors ?? []).map(firstLines),
        });
      }
    }
    process.stdout.write(summaryLines(outcomes).join('\n') + '\n');
  }
}
