// The panel's own failure sentences, one per action.
export const TEXT = {
  library: 'The library could not be opened.',
  windows: 'The windows could not be listed.',
  start: 'The recording could not start.',
  pause: 'The recording could not be changed.',
  stop: 'The recording could not be stopped.',
  discard: 'The recording could not be discarded.',
  remove: 'That clip could not be removed.',
  create: 'The artwork could not be created.',
  rename: 'The title could not be saved.',
  trash: 'The artwork could not be moved to trash.',
  reveal: 'The recordings folder could not be opened.',
} as const;
