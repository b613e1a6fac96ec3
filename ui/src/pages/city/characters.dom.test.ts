// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';

afterEach(removeMounted);

const DASHBOARD = {
  characters: [
    { id: 1, first_name: 'Ana', last_name: 'Kos', playtime_minutes: 120 },
    { id: 2, first_name: 'Ben', last_name: 'Hadžić', playtime_minutes: 'x' },
  ],
};
const story = (id: number, text: string) => ({
  character: { id, first_name: id === 1 ? 'Ana' : 'Ben', character_story: text, character_description: `${text} short`, traits: ['Calm'] },
  faction: null,
});

/** A promise with its resolve at hand. */
function later<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the character dialog', () => {
  it("drops A's late answers once B is open, so B's story save carries B's text", async () => {
    const lateA = later<unknown>();
    const lateHistory = later<unknown>();
    const w = await mountComponent(() => import('./CharactersPage.vue'), {}, {
      answers: {
        api_request: (a) => {
          const path = String(a.path);
          if (path === '/api/dashboard') return DASHBOARD;
          if (path === '/api/characters/1') return lateA.promise;
          if (path === '/api/characters/1/edit-history') return lateHistory.promise;
          if (path === '/api/characters/2') return a.method === 'PUT' ? { ok: true } : story(2, 'B story');
          if (path === '/api/characters/2/edit-history') return { entries: [] };
          if (path === '/api/profiles/me/edit') return { characters: [{ id: 1, showOnProfile: true }, { id: 2, showOnProfile: false }] };
          return {};
        },
      },
    });
    const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
    await w.flush();
    ($('[data-character="1"]') as HTMLButtonElement).click();
    await w.flush();
    ($('[data-test="tab-story"]') as HTMLButtonElement).click();
    await w.flush();
    ($('.modal-close') as HTMLButtonElement).click();
    await w.flush();
    ($('button[data-character="2"]') as HTMLButtonElement).click();
    await w.flush();
    expect($('[data-test="character-dialog"]')!.getAttribute('data-character')).toBe('2');

    lateA.resolve(story(1, 'A story'));
    lateHistory.resolve({ entries: [{ field_changed: 'traits', editor_username: 'staff' }] });
    await w.flush();
    ($('[data-test="tab-story"]') as HTMLButtonElement).click();
    await w.flush();
    const text = $('[data-test="story-text"]') as HTMLTextAreaElement;
    expect(text.value).toBe('B story');
    expect(document.querySelectorAll('[data-test="history-entry"]')).toHaveLength(0);
    expect(($('[data-test="visibility"] input') as HTMLInputElement).checked).toBe(false);

    text.value = 'B story, longer';
    text.dispatchEvent(new Event('input'));
    const input = $('[data-test="trait-input"]') as HTMLInputElement;
    input.value = 'cALM';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await w.flush();
    expect(input.value).toBe('');
    ($('[data-test="story-save"]') as HTMLButtonElement).click();
    await w.flush();
    const puts = w.ipc.calls.filter((c) => c.cmd === 'api_request' && c.args.method === 'PUT');
    expect(puts).toHaveLength(1);
    expect(puts[0]!.args.path).toBe('/api/characters/2');
    expect(puts[0]!.args.body).toStrictEqual({ character_story: 'B story, longer', character_description: 'B story short', traits: ['Calm'] });
    expect($('[data-test="story-saved"]')?.textContent).toBe('Saved.');
    w.unmount();
  });

  it('drops a late answer when the open dialog is switched to another character in place', async () => {
    const lateA = later<unknown>();
    const lateVisibility = later<unknown>();
    let switchTo: (id: number) => void = () => {};
    let visibilityAsks = 0;
    const w = await mountComponent(
      async () => {
        const { defineComponent, h, ref } = await import('vue');
        const Dialog = (await import('./CharacterDialog.vue')).default;
        const { readCharacters } = await import('./city');
        const chars = readCharacters(DASHBOARD);
        return {
          default: defineComponent(() => {
            const open = ref(chars[0]!);
            switchTo = (id) => (open.value = chars.find((c) => c.id === id)!);
            return () => h(Dialog, { region: 'en', character: open.value });
          }),
        };
      },
      {},
      {
        answers: {
          api_request: (a) => {
            if (a.path === '/api/characters/1') return lateA.promise;
            if (a.path === '/api/characters/2') return story(2, 'B story');
            if (a.path === '/api/profiles/me/edit') {
              visibilityAsks++;
              return visibilityAsks === 1 ? lateVisibility.promise : { characters: [{ id: 1, showOnProfile: true }, { id: 2, showOnProfile: false }] };
            }
            return {};
          },
        },
      },
    );
    await w.flush();
    switchTo(2);
    await w.flush();
    lateA.resolve(story(1, 'A story'));
    lateVisibility.resolve({ characters: [{ id: 1, showOnProfile: true }, { id: 2, showOnProfile: true }] });
    await w.flush();
    const dialog = document.querySelector('[data-test="character-dialog"]')!;
    expect(dialog.getAttribute('data-character')).toBe('2');
    expect(document.querySelector('[data-test="profile-description"]')!.textContent).toBe('B story short');
    // B's own answer came first; the one asked for A, arriving after it, does not change B's switch.
    expect((document.querySelector('[data-test="visibility"] input') as HTMLInputElement).checked).toBe(false);
    w.unmount();
  });
});
