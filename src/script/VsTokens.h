#pragma once

// Token codes that the script lexer hands to the parser. The expression classes keep the operator codes
// as their operator codes. Any other single character below 256 is a token whose code is the character itself.
namespace VsToken {

constexpr int EndOfInput = 0;
constexpr int Number = 258;      // semantic value: the number as a double
constexpr int String = 259;      // semantic value: a new wide string, owned by the receiver
constexpr int Identifier = 260;  // semantic value: a new wide copy of the name, owned by the receiver
constexpr int Assign = 261;      // =
constexpr int Function = 262;
constexpr int If = 263;
constexpr int Else = 264;
constexpr int For = 265;
constexpr int In = 266;
constexpr int While = 267;
constexpr int With = 268;
constexpr int Break = 269;
constexpr int Continue = 270;
constexpr int Return = 271;
constexpr int New = 272;
constexpr int Var = 273;
constexpr int Null = 274;
constexpr int Comma = 275;               // ,
constexpr int PlusAssign = 276;          // +=
constexpr int MinusAssign = 277;         // -=
constexpr int MultiplyAssign = 278;      // *=
constexpr int DivideAssign = 279;        // /=
constexpr int ModuloAssign = 280;        // %=
constexpr int ShiftRightAssign = 281;    // >>=
constexpr int ShiftLeftAssign = 282;     // <<=
constexpr int ShiftRightZeroAssign = 283;  // >>>=
constexpr int AndAssign = 284;           // &=
constexpr int XorAssign = 285;           // ^=
constexpr int OrAssign = 286;            // |=
constexpr int Question = 287;            // ?
constexpr int Colon = 288;               // :
constexpr int LogicalOr = 289;           // ||
constexpr int LogicalAnd = 290;          // &&
constexpr int BitOr = 291;               // |
constexpr int BitXor = 292;              // ^
constexpr int BitAnd = 293;              // &
constexpr int Equal = 294;               // ==
constexpr int NotEqual = 295;            // !=
constexpr int Less = 296;                // <
constexpr int LessEqual = 297;           // <=
constexpr int GreaterEqual = 298;        // >=
constexpr int Greater = 299;             // >
constexpr int ShiftRight = 300;          // >>
constexpr int ShiftLeft = 301;           // <<
constexpr int ShiftRightZero = 302;      // >>>
constexpr int Plus = 303;                // +
constexpr int Minus = 304;               // -
constexpr int Multiply = 305;            // *
constexpr int Divide = 306;              // /
constexpr int Modulo = 307;              // %
constexpr int Not = 308;                 // !
constexpr int UnaryMinus = 309;          // no character: the grammar's precedence of unary minus
constexpr int BitNot = 310;              // ~
constexpr int Increment = 311;           // ++
constexpr int Decrement = 312;           // --
constexpr int Dot = 313;                 // .
constexpr int LeftBracket = 314;         // [
constexpr int RightBracket = 315;        // ]
constexpr int Reserved = 666;            // a reserved word or a character from 256 up: no rule accepts it

}  // namespace VsToken
