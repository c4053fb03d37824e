import http from 'node:http';
import type { Socket } from 'node:net';
import type { ConnectionError, FastifyError, FastifyReply, FastifyRequest } from 'fastify';
import { originOf, type AccessPolicy } from './access';
import { sendError } from './errors';

// Requests the framework refuses before any route or hook runs still get the error envelope, after the
// same Host check and with the same CORS headers as every other reply, so that the page can read them.

/** fastify's own refusals: a URL that does not decode, a path parameter past the router's length. */
export function frameworkRefusal(policy: AccessPolicy) {
  return (error: FastifyError, request: FastifyRequest, reply: FastifyReply) => {
    const origin = originOf(request);
    const refused = policy.refusal(request.method, request.headers.host, origin);
    if (refused) return sendError(reply, refused.status, refused.code, refused.message);
    reply.headers(policy.corsHeaders(origin));
    if (error.code === 'FST_ERR_MAX_PARAM_LENGTH') return sendError(reply, 414, 'URI_TOO_LONG', 'the request address is too long');
    return sendError(reply, 400, 'BAD_URL', 'the request address is not valid (a bad percent-encoding?)');
  };
}

/** One header of a request that could not be parsed, read from the bytes received so far. */
function headerIn(raw: Buffer | undefined, name: string): string | undefined {
  if (!raw) return undefined;
  const match = new RegExp(`\\r\\n${name}:[ \\t]*([^\\r\\n]*)`, 'i').exec(raw.toString('latin1'));
  return match ? match[1].trim() : undefined;
}

const CLIENT_ERRORS: Record<string, { status: number; code: string; message: string }> = {
  HPE_HEADER_OVERFLOW: { status: 431, code: 'HEADERS_TOO_LARGE', message: 'the request headers are too large' },
  ERR_HTTP_REQUEST_TIMEOUT: { status: 408, code: 'REQUEST_TIMEOUT', message: 'the request took too long to arrive' },
};

/** Requests Node's HTTP parser refuses (oversized headers, broken framing): answered on the socket itself. */
export function clientErrorReply(policy: AccessPolicy) {
  return (error: ConnectionError, socket: Socket) => {
    if (error.code === 'ECONNRESET' || socket.destroyed || !socket.writable) {
      socket.destroy();
      return;
    }
    // Node hands over the bytes it had read as a Buffer, whatever the declared type says.
    const raw: unknown = error.rawPacket;
    const received = Buffer.isBuffer(raw) ? raw : undefined;
    const host = headerIn(received, 'host');
    const origin = headerIn(received, 'origin');
    // Host is checked only when it arrived: a request cut short may not have got that far. The request is
    // refused whatever it was, so only the Host decides which refusal it gets (hence a method that needs no Origin).
    const refused = host !== undefined ? policy.refusal('GET', host, undefined) : null;
    const answer = refused ?? CLIENT_ERRORS[error.code ?? ''] ?? { status: 400, code: 'BAD_REQUEST', message: 'the request is not valid HTTP' };
    const body = JSON.stringify({ error: { code: answer.code, message: answer.message } });
    const headers = {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': String(Buffer.byteLength(body)),
      Connection: 'close',
      ...(refused ? {} : policy.corsHeaders(origin)),
    };
    const head = Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('');
    socket.end(`HTTP/1.1 ${answer.status} ${http.STATUS_CODES[answer.status]}\r\n${head}\r\n${body}`);
  };
}
