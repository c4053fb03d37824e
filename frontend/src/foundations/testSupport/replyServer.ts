// A small local HTTP server standing in for the engine in page tests that need replies the real engine
// never gives (a reply without the error envelope, a dropped connection, a download without a name).
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Reply {
  status: number;
  body?: string;
  headers?: Record<string, string>;
  /** Close the connection without answering. */
  hangUp?: boolean;
}

export interface ReceivedRequest {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

export interface ReplyServer {
  baseUrl: string;
  /** Every request, in arrival order, with its method, path, headers and body. */
  received: ReceivedRequest[];
  close(): Promise<void>;
}

/** Answers each request with what `pick` gives for it, or a bare 404 when it gives nothing. */
export async function startReplyServer(pick: (request: ReceivedRequest) => Reply | undefined): Promise<ReplyServer> {
  const received: ReceivedRequest[] = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const request = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      received.push(request);
      const reply = pick(request) ?? { status: 404, body: '' };
      if (reply.hangUp) {
        req.socket.destroy();
        return;
      }
      res.writeHead(reply.status, reply.headers ?? { 'content-type': 'application/json' });
      res.end(reply.body ?? '');
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    received,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
