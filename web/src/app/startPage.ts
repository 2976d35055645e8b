// What the page does once its screen is drawn.
import { get, isSuccess } from '../lib/request';

export const kTitle = 'Kestrium Tool ';

// Shows the program's version beside the title once the backend tells it; without an answer the
// title stays as it is, and the operator is not bothered.
export async function showVersionInTitle(): Promise<void> {
  document.title = kTitle;
  try {
    const reply = await get('/api/v1/version');
    if (isSuccess<{ version?: unknown }>(reply) && typeof reply.data?.version === 'string') {
      document.title = kTitle + reply.data.version;
    }
  } catch {
    // A missing version is not worth a message.
  }
}
