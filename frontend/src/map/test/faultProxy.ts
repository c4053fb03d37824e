// A loopback proxy in front of the real engine that can fail the Nth request
// matching a method and path with a chosen status, or hold it until the test
// releases it. Every other request passes through unchanged.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

interface Rule {
  method: string;
  path: RegExp;
  nth: number;
  seen: number;
  status?: number;
  held?: { reached: () => void; released: Promise<void> };
}

export interface HeldRequest {
  /** Resolves when the request has arrived and is being held. */
  reached: Promise<void>;
  release(): void;
}

export interface FaultProxy {
  baseUrl: string;
  /** The Nth (1-based) request matching method and path, counted from now, is answered with `status`. */
  failNth(method: string, path: RegExp, nth: number, status: number): void;
  /** The Nth matching request waits until released, then goes to the engine. */
  holdNth(method: string, path: RegExp, nth: number): HeldRequest;
  /** Drops the faults not yet met. */
  clear(): void;
  stop(): Promise<void>;
}

export async function startFaultProxy(engineBaseUrl: string): Promise<FaultProxy> {
  const engine = new URL(engineBaseUrl);
  let rules: Rule[] = [];

  const forward = (req: http.IncomingMessage, body: Buffer, res: http.ServerResponse) => {
    const headers = { ...req.headers, host: engine.host };
    const upstream = http.request(
      { host: engine.hostname, port: engine.port, method: req.method, path: req.url, headers },
      (reply) => {
        res.writeHead(reply.statusCode ?? 502, reply.headers);
        reply.pipe(res);
      },
    );
    upstream.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    upstream.end(body);
  };

  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const path = (req.url ?? '').split('?')[0];
      let rule: Rule | undefined;
      for (const r of rules) {
        if (r.method !== req.method || !r.path.test(path)) continue;
        r.seen++;
        if (r.seen === r.nth && !rule) rule = r;
      }
      if (rule) rules = rules.filter((r) => r !== rule);
      if (rule?.status !== undefined) {
        res.writeHead(rule.status, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { code: 'INJECTED_FAULT', message: `injected ${rule.status}` } }));
        return;
      }
      if (rule?.held) {
        rule.held.reached();
        void rule.held.released.then(() => forward(req, body, res));
        return;
      }
      forward(req, body, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;

  return {
    baseUrl: `http://127.0.0.1:${port}`,
    failNth(method, path, nth, status) {
      rules.push({ method, path, nth, seen: 0, status });
    },
    holdNth(method, path, nth) {
      let reached!: () => void;
      let release!: () => void;
      const reachedP = new Promise<void>((r) => (reached = r));
      const released = new Promise<void>((r) => (release = r));
      rules.push({ method, path, nth, seen: 0, held: { reached, released } });
      return { reached: reachedP, release };
    },
    clear() {
      rules = [];
    },
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
