// Reading the engine's answer stream: blocks end at a blank line, and each line of a block that begins
// exactly with "data: " carries one JSON event. Pure, so the assistant and the settings tester read alike.

const DATA_PREFIX = 'data: ';

/** Splits the stream into events as its bytes arrive; a character cut between two chunks is completed. */
export class EventFrameReader {
  private readonly decoder = new TextDecoder('utf-8');
  private buffer = '';

  /** The events completed by this chunk, in order; lines that do not parse are skipped. */
  push(chunk: Uint8Array): unknown[] {
    this.buffer += this.decoder.decode(chunk, { stream: true });
    const events: unknown[] = [];
    let end: number;
    while ((end = this.buffer.indexOf('\n\n')) >= 0) {
      const block = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 2);
      for (const line of block.split('\n')) {
        if (!line.startsWith(DATA_PREFIX)) continue;
        try {
          events.push(JSON.parse(line.slice(DATA_PREFIX.length)));
        } catch {
          // A malformed line is skipped; the stream goes on.
        }
      }
    }
    return events;
  }

  /** The body ended: a block not closed by a blank line is dropped, as an unterminated event is. */
  end(): void {
    this.decoder.decode();
    this.buffer = '';
  }
}

/** Reads a reply body to its end, handing every event to `onEvent` as soon as its block is complete. */
export async function readEventStream(body: ReadableStream<Uint8Array>, onEvent: (event: unknown) => void): Promise<void> {
  const reader = body.getReader();
  const frames = new EventFrameReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (const event of frames.push(value)) onEvent(event);
  }
  frames.end();
}
