import { FeedbackBody, feedbackMessageLongEnough, FEEDBACK_LIMITS } from '@common/feedback';
import { badRequest } from '../http/errors';
import { log } from '../log';
import { createFeedbackQueue, feedbackDestination } from '../services/feedback-delivery';
import { appVersion } from '../version';
import type { RoutePlugin } from './context';

export const feedbackRoutes: RoutePlugin = async (app, { db, config }) => {
  const queue = createFeedbackQueue({ db, destination: feedbackDestination(config.feedbackUrl), appVersion, log });
  // Whatever waited from an earlier run goes out as soon as the engine serves, without holding up its start.
  app.addHook('onReady', async () => queue.start());
  app.addHook('onClose', async () => queue.stop());

  app.post<{ Body: FeedbackBody }>('', { schema: { body: FeedbackBody } }, async (request) => {
    if (!feedbackMessageLongEnough(request.body.message)) {
      throw badRequest(`body.message must have at least ${FEEDBACK_LIMITS.messageMin} characters besides leading and trailing blanks`);
    }
    return queue.submit(request.body);
  });

  app.get('/status', async () => ({ pending: queue.pending() }));

  // Sent with no body and no content type: a retry carries nothing to read.
  app.post('/retry', async () => queue.drain());
};
