// The only door to the error-report client. Loaded with a dynamic import, so that the client is a file of its
// own that is fetched only when reporting starts; naming just what is used keeps that file small.
export { close, init } from '@sentry/browser';
