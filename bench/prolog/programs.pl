% Naive reverse and recursive Fibonacci, the same programs as programs.txt.
liste(0, []) :- !.
liste(N, [N|T]) :- M is N - 1, liste(M, T).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

fib(0, 0) :- !.
fib(1, 1) :- !.
fib(N, F) :- N1 is N - 1, N2 is N - 2, fib(N1, F1), fib(N2, F2), F is F1 + F2.

loop(0, _) :- !.
loop(K, G) :- \+ \+ call(G), K1 is K - 1, loop(K1, G).

% More runs than Pelvorn's, so that the time measured stands well above the
% start-up of the process.
run(nrev) :- liste(30, L), loop(200000, nrev(L, _)).
run(fib) :- loop(200, fib(20, _)).
run(none).
