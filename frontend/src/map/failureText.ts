import { errorMessage } from '../foundations/api';

/** The failure's own message, for texts that quote it. */
export function ownMessage(error: unknown): string {
  if (error instanceof Error && error.message !== '') return error.message;
  return errorMessage(error);
}
