import { describe, expect, it } from 'vitest';
import { createProgressValue } from './progressValue.js';

describe('createProgressValue', () => {
  it('tells its watchers of each new percentage once, and no more after they stop', () => {
    const progress = createProgressValue();
    const seen = [];
    const stopA = progress.subscribe(() => seen.push(['a', progress.get()]));
    progress.subscribe(() => seen.push(['b', progress.get()]));
    expect(progress.get()).toBe(0);
    progress.set(0); // the same percentage draws nothing again
    progress.set(40);
    progress.set(40);
    stopA();
    progress.set(100);
    expect(seen).toEqual([
      ['a', 40],
      ['b', 40],
      ['b', 100],
    ]);
  });

  it('lets a watcher stop while it is being told', () => {
    const progress = createProgressValue(5);
    const seen = [];
    let stop = () => {};
    stop = progress.subscribe(() => {
      seen.push('first');
      stop();
    });
    progress.subscribe(() => seen.push('second'));
    progress.set(6);
    progress.set(7);
    expect(seen).toEqual(['first', 'second', 'second']);
  });
});
