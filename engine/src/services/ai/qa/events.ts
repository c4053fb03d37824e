// Writes the answer stream: one "data: " line of JSON and a blank line per event, sent at once.
import type { ServerResponse } from 'node:http';
import type { StreamEvent } from '@common/assistant';

export class EventWriter {
  private ended = false;

  constructor(private readonly raw: ServerResponse) {}

  /** Starts the reply with the stream's headers and the ones the reply already carries (access, CORS). */
  open(headers: Record<string, string | number | string[] | undefined>): void {
    const out: Record<string, string | number | string[]> = {};
    for (const [name, value] of Object.entries(headers)) if (value !== undefined) out[name] = value;
    this.raw.writeHead(200, {
      ...out,
      'content-type': 'text/event-stream; charset=utf-8',
      'cache-control': 'no-cache',
      'x-accel-buffering': 'no',
    });
    this.raw.flushHeaders();
  }

  get closed(): boolean {
    return this.ended || this.raw.destroyed || this.raw.writableEnded;
  }

  send(event: StreamEvent): void {
    if (this.closed) return;
    // JSON text never holds a bare line break: one event is one line.
    this.raw.write(`data: ${JSON.stringify(event)}\n\n`);
  }

  /** Sends the last event (done or error) and closes the stream. */
  finish(event: Extract<StreamEvent, { type: 'done' | 'error' }>): void {
    this.send(event);
    this.end();
  }

  end(): void {
    if (this.ended) return;
    this.ended = true;
    if (!this.raw.destroyed && !this.raw.writableEnded) this.raw.end();
  }
}
