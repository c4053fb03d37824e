// Which requests the engine is answering now, so that background work can wait for a quiet moment instead
// of making the user's requests wait behind it.
import { performance } from 'node:perf_hooks';

export interface ActivityClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

const realClock: ActivityClock = {
  now: () => performance.now(),
  sleep: (ms) =>
    new Promise((resolve) => {
      setTimeout(resolve, ms).unref();
    }),
};

export class RequestActivity {
  private running = 0;
  private lastSeen = -Infinity;

  constructor(private readonly clock: ActivityClock = realClock) {}

  /** A request came in; `end` must follow once it is answered or abandoned. */
  begin(): void {
    this.running++;
    this.lastSeen = this.clock.now();
  }

  end(): void {
    this.running = Math.max(0, this.running - 1);
    this.lastSeen = this.clock.now();
  }

  /**
   * Resolves once no request has been running for `quietMs`, or after `maxWaitMs` at the latest: a long
   * request (a large reply, a stream) only slows background work down, it never stops it.
   */
  async quiet(quietMs: number, maxWaitMs: number): Promise<void> {
    const deadline = this.clock.now() + maxWaitMs;
    for (;;) {
      const now = this.clock.now();
      const wait = this.running > 0 ? quietMs : this.lastSeen + quietMs - now;
      if (wait <= 0 || now >= deadline) return;
      await this.clock.sleep(Math.min(wait, deadline - now));
    }
  }
}
