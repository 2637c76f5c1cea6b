// What the page tests share: a failure, a pause, and a wait for a condition
// with a deadline (its message a text, or a function that says what was seen).
export const fail = (message) => {
    throw new Error(message);
};
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const waitFor = async (seconds, condition, message) => {
    for (const deadline = Date.now() + seconds * 1000; !(await condition()); await sleep(20))
        if (Date.now() > deadline) fail(typeof message === "function" ? await message() : message);
};
